// Pieces of fileio.cpp that tests reach directly.
#pragma once

// Converts a directory entry's UTF-16 name into out (outSize bytes) for
// CDirIterator, failing on invalid UTF-16: then asserts "V_UTF16ToUTF8 failed
// on m_pFindData->cFileName in CDirIterator", empties out and returns false.
// The system never hands such a name to a test, so the iterator's own use
// cannot be driven from outside.
bool ConvertFindDataName(const wchar_t* name, char* out, int outSize);
