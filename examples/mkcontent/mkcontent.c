/*
 * Writes the sample game's content, the same bytes on every run:
 *   OUT/base   a few hundred files in nested folders: text files with CR LF
 *              line ends, binary files of many sizes, one large file
 *   OUT/patch  a few files that replace base files, and one new file
 *
 *   mkcontent OUT [LARGE_MB]      (LARGE_MB defaults to 32)
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <direct.h>
#define MKDIR(p) _mkdir(p)
#else
#include <sys/stat.h>
#define MKDIR(p) mkdir(p, 0777)
#endif

static unsigned long g_seed = 12345;
static unsigned Next(void) {
  g_seed = g_seed * 1103515245ul + 12345ul;
  return (unsigned)((g_seed >> 8) & 0xFFFFFFu);
}

static void MakeDirs(const char* path) {
  char buf[1024];
  size_t i;
  strncpy(buf, path, sizeof(buf) - 1);
  buf[sizeof(buf) - 1] = '\0';
  for (i = 1; buf[i]; ++i) {
    if (buf[i] == '/' || buf[i] == '\\') {
      char c = buf[i];
      buf[i] = '\0';
      MKDIR(buf);
      buf[i] = c;
    }
  }
  MKDIR(buf);
}

static FILE* Create(const char* root, const char* rel) {
  char path[1024], dir[1024];
  char* cut;
  FILE* f;
  snprintf(path, sizeof(path), "%s/%s", root, rel);
  strcpy(dir, path);
  cut = strrchr(dir, '/');
  if (cut) {
    *cut = '\0';
    MakeDirs(dir);
  }
  f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "mkcontent: cannot write %s: %s\n", path, strerror(errno));
    exit(1);
  }
  return f;
}

static const char* kWords[] = {"the",  "gate", "north",  "lantern", "river", "stone", "keeper", "of",    "old",
                               "road", "and",  "silver", "tower",   "wind",  "a",     "map",    "quiet", "harbour"};

static void TextFile(const char* root, const char* rel, int lines) {
  FILE* f = Create(root, rel);
  int i, w;
  for (i = 0; i < lines; ++i) {
    int words = 1 + (int)(Next() % 12);
    for (w = 0; w < words; ++w) fprintf(f, "%s%s", w ? " " : "", kWords[Next() % (sizeof(kWords) / sizeof(kWords[0]))]);
    /* Mostly CR LF; now and then a lone CR or a bare LF, as hand-edited files have. */
    switch (Next() % 23) {
      case 0: fputs("\r", f); break;
      case 1: fputs("\n", f); break;
      default: fputs("\r\n", f); break;
    }
  }
  fclose(f);
}

static void BinaryFile(const char* root, const char* rel, unsigned long size) {
  FILE* f = Create(root, rel);
  unsigned long i;
  for (i = 0; i < size; ++i) fputc((int)(Next() & 0xFF), f);
  fclose(f);
}

int main(int argc, char** argv) {
  char base[1024], patch[1024], rel[256];
  int i, j;
  unsigned long largeMb = 32;
  static const unsigned long kSizes[] = {0,    1,     2,     13,    100,   511,    512,    1000,    4095,    4096,
                                         4097, 10000, 65535, 65536, 65537, 100000, 300000, 1048575, 1048576, 1500000};
  if (argc < 2) {
    fprintf(stderr, "usage: mkcontent OUT [LARGE_MB]\n");
    return 2;
  }
  if (argc > 2) largeMb = strtoul(argv[2], NULL, 10);
  snprintf(base, sizeof(base), "%s/base", argv[1]);
  snprintf(patch, sizeof(patch), "%s/patch", argv[1]);
  MakeDirs(base);
  MakeDirs(patch);

  TextFile(base, "data/readme.txt", 40);
  for (i = 0; i < 20; ++i) {
    snprintf(rel, sizeof(rel), "data/levels/level%02d.dat", i);
    BinaryFile(base, rel, kSizes[i]);
  }
  for (i = 0; i < 6; ++i)
    for (j = 0; j < 25; ++j) {
      snprintf(rel, sizeof(rel), "sound/bank%d/sfx%03d.snd", i, j);
      BinaryFile(base, rel, 200 + Next() % 20000);
    }
  for (i = 0; i < 4; ++i)
    for (j = 0; j < 20; ++j) {
      snprintf(rel, sizeof(rel), "text/chapter%d/scene%02d.txt", i, j);
      TextFile(base, rel, 1 + (int)(Next() % 200));
    }
  for (i = 0; i < 30; ++i) {
    snprintf(rel, sizeof(rel), "maps/region%02d.map", i);
    BinaryFile(base, rel, 1000 + Next() % 200000);
    snprintf(rel, sizeof(rel), "maps/notes/region%02d.cfg", i);
    TextFile(base, rel, 5 + (int)(Next() % 30));
  }
  BinaryFile(base, "data/big/world.pak", largeMb * 1048576ul);

  /* The patch: replaced files and one new file. */
  BinaryFile(patch, "data/levels/level03.dat", 7777);
  TextFile(patch, "text/chapter0/scene00.txt", 12);
  BinaryFile(patch, "maps/region05.map", 4321);
  TextFile(patch, "data/patchnotes.txt", 8);
  printf("mkcontent: wrote %s and %s\n", base, patch);
  return 0;
}
