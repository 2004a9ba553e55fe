#include "qorin/qorinerror.h"

#include <cstdio>
#include <cstring>

#include "platcore/platseam.h"

TQorinError* ClearErrorRecord(TQorinError* err) {
  if (err) {
    err->errorClass = 0;
    err->detailType = 0;
    err->detailCode = 0;
    err->description[0] = '\0';
  }
  return err;
}

void SetErrorRecord(TQorinError* err, int32_t errorClass, const char* message) {
  if (!err) return;
  err->errorClass = errorClass;
  // strncpy's padding is exactly the record's rule: NUL-fill after the text,
  // no terminator when the text fills the field.
  strncpy(err->description, message ? message : "", sizeof(err->description));
}

void ReportNotImplemented(const char* exportName, TQorinError* err) {
  if (err) {
    static const char kText[] = "Wrapper not implemented";
    err->errorClass = 1;
    err->detailType = 0;
    err->detailCode = 0;
    memcpy(err->description, kText, sizeof(kText));
  }
  char line[256];
  snprintf(line, sizeof(line), "Wrapper not implemented:%s", exportName);
  Plat_DebugOutput(line);
}
