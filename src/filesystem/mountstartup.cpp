// Which archives the file-system start mounts: those named by the
// configuration file, else the application's installed depots, else the depot
// archives found in its "zpks" folder.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/fsstate.h"
#include "platcore/platform.h"
#include "platcore/platseam.h"
#include "utilcore/KeyValues.h"
#include "utilcore/fileio.h"
#include "utilcore/strtools.h"
#include "utilcore/utlbuffer.h"

namespace {

constexpr int kMaxDepots = 64;
const char kConfigFile[] = "qorin_zpks.vdf";

// The configuration file's "mount" entries, mounted in file order. The trace
// switch follows "spewfileio" whenever the file parses.
MountConfigStatus MountFromConfiguration() {
  MountConfiguration config;
  MountConfigStatus status = ReadMountConfiguration(kConfigFile, &config);
  if (status == MountConfigStatus::kMounts || status == MountConfigStatus::kNoMountKey)
    Trace_SetEnabled(config.spewFileIo);
  for (const MountConfiguration::Entry& entry : config.entries) MountArchive(entry.base.c_str());
  return status;
}

bool MountInstalledDepots(const MountClientInfo& client) {
  if (!client.listAppDepots) return false;
  uint32_t ids[kMaxDepots];
  int n = client.listAppDepots(client.ctx, client.appId, ids, kMaxDepots);
  if (n <= 0) return false;
  if (n > kMaxDepots) n = kMaxDepots;
  for (int i = 0; i < n; ++i) {
    MountDepotArchive(client.installDir, ids[i]);
  }
  return true;
}

void MountScannedArchives(const MountClientInfo& client) {
  std::string folder = std::string(client.installDir) + "\\zpks";
  std::vector<std::string> bases;
  CDirIterator it(folder.c_str(), "depot_*_dir.zpk");
  while (it.NextEntry()) {
    std::string base = folder + "\\" + it.CurrentName();
    if (char* cut = V_FindCaseless(&base[0], "_dir.zpk")) base.resize(size_t(cut - base.c_str()));
    bases.push_back(base);
  }
  for (const std::string& base : bases) MountArchive(base.c_str());
}

}  // namespace

MountConfigStatus ReadMountConfiguration(const char* path, MountConfiguration* out) {
  *out = MountConfiguration();
  CUtlBuffer buffer;
  if (!path || !LoadFileIntoBuffer(path, 0, 0xFFFFFFFFu, buffer, true)) return MountConfigStatus::kMissing;
  // Owned from the start: parsing or copying may throw (no memory), and the
  // tree goes with it.
  struct DeleteTree {
    void operator()(KeyValues* tree) const { KeyValues::DeleteWithPeers(tree); }
  };
  std::unique_ptr<KeyValues, DeleteTree> owner(new KeyValues("zpk"));
  KeyValues* root = owner.get();
  MountConfigStatus result = MountConfigStatus::kNoMountKey;
  if (!root->LoadFromBuffer("zpk", buffer)) {
    result = MountConfigStatus::kUnparsable;
  } else {
    KeyValues* mount = root->FindSubKey("mount");
    KeyValues* spew = root->FindSubKey("spewfileio");
    out->spewFileIo = spew ? KeyValues::GetBoolValue(spew, false, nullptr) : false;
    if (mount) {
      // Copies: the values are read through accessors that may convert them,
      // and the tree is gone when the caller mounts.
      for (KeyValues* key = mount->FirstValueKey(); key; key = key->NextValueKey())
        out->entries.push_back({key->GetName(), KeyValues::GetStringValue(key, "")});
      result = MountConfigStatus::kMounts;
    }
  }
  return result;
}

bool MountStartup(const MountClientInfo& client) {
  CAutoLock lock(FileSystemLock());
  if (!FsState().mounts.empty()) return true;
  if (strstr(Plat_GetCommandLine(), "-debugqorin2wrapper")) Trace_SetEnabled(true);
  switch (MountFromConfiguration()) {
    case MountConfigStatus::kUnparsable: return false;
    case MountConfigStatus::kMounts: return true;
    case MountConfigStatus::kNoMountKey:
    case MountConfigStatus::kMissing: break;
  }
  if (MountInstalledDepots(client)) return true;
  MountScannedArchives(client);
  return true;
}

MountResult MountDepotArchive(const char* installDir, uint32_t depotId) {
  char base[FS_PATH_SIZE + 32];
  snprintf(base, sizeof(base), "%s\\zpks\\depot_%u", installDir, depotId);
  return MountArchive(base);
}
