/*
 * A sample legacy game: it reaches the platform library only through the
 * exported C functions and one versioned interface object, as games of that
 * era did. It starts up, says who the user and the application are, lists
 * its content, reads every file (text files in text mode, the rest in binary)
 * and checks each against the original bytes, then prints a report.
 *
 *   sample_game.exe --originals DIR [--patch DIR] [--root NAME ...]
 *
 * DIR holds the files that were packed into the base archive, the --patch
 * folder those packed into the patch archive (mounted later, so it wins).
 * The working directory holds qorin_zpks.vdf. Exit status 0 on success.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Every export fills this error record, and errorClass 0 means no error. main prints the
   description bounded to its 255 bytes. */
typedef struct {
  int errorClass;
  int detailType;
  int detailCode;
  char description[255];
} TQorinError;

/* main prints the account number as accountHigh * 2 + accountLow, so high 5 and low 1 print as 11. */
typedef struct {
  unsigned short instance;
  unsigned char unused[6];
  unsigned int accountHigh;
  unsigned int accountLow;
} TQorinUserId;

/* Holds one search result. Walk skips any entry with fromDisk set, so only archive entries are
   checked. */
typedef struct {
  int isDirectory;
  unsigned int size;
  int fromDisk;
  char name[256];
  unsigned int accessTime;
  unsigned int modifyTime;
  unsigned int createTime;
} TQorinFileInfo;

/* The caller owns these buffers. main points each one at a local array and sets its capacity
   before QorinEnumerateApp fills them. */
typedef struct {
  char* name;
  unsigned int nameCapacity;
  char* text2;
  unsigned int text2Capacity;
  char* text3;
  unsigned int text3Capacity;
  char* installDir;
  unsigned int installDirCapacity;
  unsigned int appId;
  unsigned int words[7];
  unsigned int dependencyCount;
} TQorinApp;

/* The exports this game uses. */
static int (*QorinStartup)(unsigned int, TQorinError*);
static int (*QorinCleanup)(TQorinError*);
static int (*QorinGetUser)(char*, unsigned int, unsigned int*, TQorinUserId*, TQorinError*);
static int (*QorinGetCurrentAppId)(unsigned int*, TQorinError*);
static int (*QorinEnumerateApp)(unsigned int, TQorinApp*, TQorinError*);
static int (*QorinGetVersion)(char*, unsigned int);
static unsigned int (*QorinOpenFile)(const char*, const char*, TQorinError*);
static unsigned int (*QorinReadFile)(void*, unsigned int, unsigned int, unsigned int, TQorinError*);
static int (*QorinSizeFile)(unsigned int, TQorinError*);
static int (*QorinCloseFile)(unsigned int, TQorinError*);
static unsigned int (*QorinFindFirst)(const char*, unsigned int, TQorinFileInfo*, TQorinError*);
static int (*QorinFindNext)(unsigned int, TQorinFileInfo*, TQorinError*);
static int (*QorinFindClose)(unsigned int, TQorinError*);
/* Bound to the export "_f". ReadThroughInterface calls it with an interface name to get an object
   whose first word points to a table of functions. */
static void* (*f_)(const char*);

/* QorinOpenFile sets this bit on handles for archived files. CheckFile counts a handle without it
   as a failure. */
#define ZPK_FILE_HANDLE_FLAG 0x40000000u

/* Slots of the "Qorin006" object this game calls (thiscall, object first). */
typedef unsigned int(__attribute__((thiscall)) * PFN_OpenFile)(void*, const char*, const char*, TQorinError*);
typedef unsigned int(__attribute__((thiscall)) * PFN_ReadFile)(void*, void*, unsigned int, unsigned int, unsigned int,
                                                               TQorinError*);
typedef int(__attribute__((thiscall)) * PFN_CloseFile)(void*, unsigned int, TQorinError*);
/* These indexes into the object's table must match its layout, or the casts call the wrong
   function. */
enum { SLOT_OPEN_FILE = 15, SLOT_CLOSE_FILE = 26, SLOT_READ_FILE = 27 };

/* Looks up every export and reports each missing one before returning, so a single run lists all
   the gaps. It returns 1 only if every lookup succeeded. The FARPROC cast lets the result be
   stored into differently typed pointers. */
static int Bind(HMODULE dll) {
  int ok = 1;
#define BIND(var, name)                               \
  do {                                                \
    *(FARPROC*)&(var) = GetProcAddress(dll, name);    \
    if (!(var)) {                                     \
      printf("qorin.dll does not export %s\n", name); \
      ok = 0;                                         \
    }                                                 \
  } while (0)
  BIND(QorinStartup, "QorinStartup");
  BIND(QorinCleanup, "QorinCleanup");
  BIND(QorinGetUser, "QorinGetUser");
  BIND(QorinGetCurrentAppId, "QorinGetCurrentAppId");
  BIND(QorinEnumerateApp, "QorinEnumerateApp");
  BIND(QorinGetVersion, "QorinGetVersion");
  BIND(QorinOpenFile, "QorinOpenFile");
  BIND(QorinReadFile, "QorinReadFile");
  BIND(QorinSizeFile, "QorinSizeFile");
  BIND(QorinCloseFile, "QorinCloseFile");
  BIND(QorinFindFirst, "QorinFindFirst");
  BIND(QorinFindNext, "QorinFindNext");
  BIND(QorinFindClose, "QorinFindClose");
  BIND(f_, "_f");
#undef BIND
  return ok;
}

/* ------------------------------------------------------------------------ */

typedef struct {
  /* The buffer comes from malloc and is freed by the caller. */
  char* data;
  size_t size;
} Blob;

/* Reads the whole of dir\rel and returns 1. It returns 0, leaving out untouched, when the file
   cannot be opened. An empty file still gets a one-byte buffer, so free and memcmp receive a real
   pointer with size 0. */
static int LoadOriginal(const char* dir, const char* rel, Blob* out) {
  char path[MAX_PATH * 2];
  FILE* f;
  long n;
  snprintf(path, sizeof(path), "%s\\%s", dir, rel);
  f = fopen(path, "rb");
  if (!f) return 0;
  fseek(f, 0, SEEK_END);
  n = ftell(f);
  fseek(f, 0, SEEK_SET);
  out->data = (char*)malloc(n > 0 ? (size_t)n : 1);
  out->size = n > 0 ? (size_t)fread(out->data, 1, (size_t)n, f) : 0;
  fclose(f);
  return 1;
}

/* CR LF pairs become LF, as a text-mode read gives them. */
static void ToTextMode(Blob* b) {
  /* Compacts the bytes in place, and o never passes i. A lone CR or a final CR stays: "a\r\r\nb"
     becomes "a\r\nb". */
  size_t i, o = 0;
  for (i = 0; i < b->size; ++i) {
    if (b->data[i] == '\r' && i + 1 < b->size && b->data[i + 1] == '\n') continue;
    b->data[o++] = b->data[i];
  }
  b->size = o;
}

/* Only names ending in .txt or .cfg, compared without case, are read in text mode. */
static int IsText(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot && (_stricmp(dot, ".txt") == 0 || _stricmp(dot, ".cfg") == 0);
}

/* Totals for the whole run. patch stays null when no --patch was given. */
typedef struct {
  unsigned files, failures, fromBase, fromPatch, textFiles;
  double bytes;
  const char* originals;
  const char* patch;
  int verbose;
} Report;

/* Reads one file through the flat exports, in chunks whose sizes vary so that
 * reads cross preload and chunk boundaries, and checks the bytes. */
static void CheckFile(Report* r, const char* rel) {
  TQorinError err;
  Blob want = {0, 0};
  const char* source = "base";
  int text = IsText(rel);
  unsigned int h;
  char* got;
  size_t have = 0;
  /* Reads cycle through 1, 7, 4096, 65536, 300 and 1 MiB bytes, so they end at many different
     offsets. */
  static const unsigned kChunks[] = {1, 7, 4096, 65536, 300, 1 << 20};
  unsigned step = 0;

  /* A copy in the patch folder is the expected content, because the patch archive wins. Otherwise
     the base folder must hold the file. */
  if (r->patch && LoadOriginal(r->patch, rel, &want)) {
    source = "patch";
  } else if (!LoadOriginal(r->originals, rel, &want)) {
    printf("  FAIL %s: no original to compare with\n", rel);
    ++r->failures;
    return;
  }
  if (text) ToTextMode(&want);

  h = QorinOpenFile(rel, text ? "rt" : "rb", &err);
  /* A zero handle means the open failed. A handle without the flag means the file came from disk,
     so it is closed and counted as a failure. */
  if (!h || !(h & ZPK_FILE_HANDLE_FLAG)) {
    printf("  FAIL %s: %s\n", rel, h ? "opened from disk, not from an archive" : "did not open");
    if (h) QorinCloseFile(h, &err);
    ++r->failures;
    free(want.data);
    return;
  }
  /* The buffer holds one largest chunk (1 MiB) beyond the expected size, so a read that overruns
     still lands inside it and is reported as long. */
  got = (char*)malloc(want.size + (1 << 20) + 1);
  for (;;) {
    unsigned n = kChunks[step++ % (sizeof(kChunks) / sizeof(kChunks[0]))];
    unsigned int read = QorinReadFile(got + have, 1, n, h, &err);
    have += read;
    /* Stops at end of file or as soon as more bytes than expected have arrived. For 10 expected
       bytes the reads ask 1, 7 and 4096 and get 1, 7 and 2, then a 65536-byte read returns 0. */
    if (read == 0 || have > want.size) break;
  }
  QorinCloseFile(h, &err);
  /* memcmp runs only when the sizes already agree, so it never reads past want. */
  if (have != want.size || memcmp(got, want.data, want.size) != 0) {
    printf("  FAIL %s: %u bytes read, %u expected, content %s\n", rel, (unsigned)have, (unsigned)want.size,
           have == want.size ? "differs" : "short or long");
    ++r->failures;
  } else {
    ++r->files;
    r->bytes += (double)have;
    if (text) ++r->textFiles;
    /* The first letter of source tells patch from base. */
    if (source[0] == 'p')
      ++r->fromPatch;
    else
      ++r->fromBase;
    if (r->verbose || source[0] == 'p')
      printf("  ok   %-48s %10u bytes  %s archive%s\n", rel, (unsigned)have, source, text ? ", text" : "");
  }
  free(got);
  free(want.data);
}

/* Lists DIR through the search exports and checks every archive file in it,
 * then descends into its archive sub-directories. */
static void Walk(Report* r, const char* dir) {
  TQorinError err;
  TQorinFileInfo info;
  char pattern[MAX_PATH];
  char subdirs[64][MAX_PATH];
  int nsub = 0, i;
  unsigned int h;

  snprintf(pattern, sizeof(pattern), "%s/*", dir);
  h = QorinFindFirst(pattern, 1, &info, &err);
  if (!h) {
    printf("  FAIL nothing found for %s\n", pattern);
    ++r->failures;
    return;
  }
  do {
    char rel[MAX_PATH];
    /* In a do-while, continue jumps to the condition, so QorinFindNext still runs for skipped
       entries. */
    if (info.fromDisk) continue;
    snprintf(rel, sizeof(rel), "%s/%s", dir, info.name);
    if (info.isDirectory) {
      /* Each mounted archive lists its own copy of a shared folder. */
      int seen = 0;
      /* Folders are de-duplicated without regard to case. At most 64 per folder are kept, and any
         further ones are not walked. */
      for (i = 0; i < nsub; ++i) seen |= _stricmp(subdirs[i], rel) == 0;
      if (!seen && nsub < 64) strcpy(subdirs[nsub++], rel);
    } else {
      CheckFile(r, rel);
    }
  } while (QorinFindNext(h, &info, &err) == 0);
  QorinFindClose(h, &err);
  /* Sub-folders are walked only after this search is closed, so one search is open at a time. Each
     level still holds 64 paths on the stack. */
  for (i = 0; i < nsub; ++i) Walk(r, subdirs[i]);
}

/* One file read through the "Qorin006" object's slots. */
static int ReadThroughInterface(const char* rel, const char* originals) {
  void* obj = f_("Qorin006");
  void** vtable;
  TQorinError err;
  unsigned int h, n;
  char buf[4096];
  Blob want = {0, 0};
  int ok;
  if (!obj) {
    printf("  FAIL _f(\"Qorin006\") gave no object\n");
    return 0;
  }
  /* The table pointer is the object's first word. Each slot is called with obj as its this
     argument. */
  vtable = *(void***)obj;
  h = ((PFN_OpenFile)vtable[SLOT_OPEN_FILE])(obj, rel, "rb", &err);
  if (!h) {
    printf("  FAIL Qorin006 OpenFile(%s)\n", rel);
    return 0;
  }
  /* Reads at most 4096 bytes. */
  n = ((PFN_ReadFile)vtable[SLOT_READ_FILE])(obj, buf, 1, sizeof(buf), h, &err);
  ((PFN_CloseFile)vtable[SLOT_CLOSE_FILE])(obj, h, &err);
  /* The file is opened "rb", so the raw original is compared. A read of 0 bytes also counts as a
     mismatch. */
  ok = LoadOriginal(originals, rel, &want) && want.size >= n && memcmp(buf, want.data, n) == 0 && n > 0;
  printf("Interface \"Qorin006\": read %u bytes of %s through its slots: %s\n", n, rel, ok ? "match" : "MISMATCH");
  free(want.data);
  return ok;
}

int main(int argc, char** argv) {
  Report r;
  const char* roots[16];
  int nroots = 0, i, ok;
  char exeDir[MAX_PATH], *cut;
  HMODULE dll;
  TQorinError err;
  char user[128] = "", appName[64] = "", version[64] = "";
  char t2[8], t3[8], installDir[260];
  unsigned int userLen = 0, appId = 0;
  TQorinUserId uid;
  TQorinApp app;
  DWORD start;

  memset(&r, 0, sizeof(r));
  /* Unknown arguments and flags missing their value are ignored, and any --root beyond 16 is
     dropped. */
  for (i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--originals") && i + 1 < argc)
      r.originals = argv[++i];
    else if (!strcmp(argv[i], "--patch") && i + 1 < argc)
      r.patch = argv[++i];
    else if (!strcmp(argv[i], "--root") && i + 1 < argc && nroots < 16)
      roots[nroots++] = argv[++i];
    else if (!strcmp(argv[i], "--verbose"))
      r.verbose = 1;
  }
  if (!r.originals || nroots == 0) {
    printf("usage: sample_game --originals DIR [--patch DIR] --root NAME [--root NAME ...] [--verbose]\n");
    return 2;
  }

  /* The library sits beside the game, as it did in every install. */
  GetModuleFileNameA(NULL, exeDir, sizeof(exeDir));
  cut = strrchr(exeDir, '\\');
  /* Cuts the path after the last backslash, so the library name replaces the exe name. */
  if (cut) cut[1] = '\0';
  strcat(exeDir, "qorin.dll");
  dll = LoadLibraryA(exeDir);
  if (!dll || !Bind(dll)) {
    printf("RESULT: FAILURE (qorin.dll not usable)\n");
    return 1;
  }

  /* The start time is taken before QorinStartup, so the reported time includes startup. */
  start = GetTickCount();
  if (!QorinStartup(0, &err)) {
    printf("QorinStartup failed: class %d, \"%.255s\"\nRESULT: FAILURE\n", err.errorClass, err.description);
    return 1;
  }
  QorinGetVersion(version, sizeof(version));
  QorinGetUser(user, sizeof(user), &userLen, &uid, &err);
  QorinGetCurrentAppId(&appId, &err);
  /* The record is zeroed first, so any field the call leaves alone reads as zero. */
  memset(&app, 0, sizeof(app));
  app.name = appName;
  app.nameCapacity = sizeof(appName);
  app.text2 = t2;
  app.text2Capacity = sizeof(t2);
  app.text3 = t3;
  app.text3Capacity = sizeof(t3);
  app.installDir = installDir;
  app.installDirCapacity = sizeof(installDir);
  QorinEnumerateApp(appId, &app, &err);
  printf("Library version %s\n", version);
  printf("User \"%s\" (account %u)\n", user, uid.accountHigh * 2u + uid.accountLow);
  printf("Application %u \"%s\"\n", appId, appName);

  printf("Reading the content:\n");
  for (i = 0; i < nroots; ++i) Walk(&r, roots[i]);
  ok = ReadThroughInterface("data/readme.txt", r.originals);

  QorinCleanup(&err);
  printf("Files: %u checked (%u in text mode), %u from the patch archive, %u from the base archive\n", r.files,
         r.textFiles, r.fromPatch, r.fromBase);
  printf("Bytes: %.0f (%.1f MB)\n", r.bytes, r.bytes / 1048576.0);
  printf("Time: %.2f s\n", (GetTickCount() - start) / 1000.0);
  /* A run that checked no file at all also fails, so roots that list nothing cannot pass. */
  if (r.failures || !ok || r.files == 0) {
    printf("RESULT: FAILURE (%u files failed)\n", r.failures);
    return 1;
  }
  printf("RESULT: SUCCESS\n");
  return 0;
}
