/*
 * Fills a CUtlBuffer for the KeyValues tests, setting the text mode before writing the bytes.
 */
#include "test_keyvalues_support.h"

#include "utilcore/utlbuffer.h"

namespace kvtest {

void FillBuffer(CUtlBuffer& buf, const std::string& bytes, bool text) {
  buf.SetTextFlags(text, false);
  buf.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace kvtest
