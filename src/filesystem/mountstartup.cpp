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

enum class ConfigResult { kMounted, kNoMountKey, kMissing, kUnparsable };

ConfigResult MountFromConfiguration() {
  CUtlBuffer buffer;
  if (!LoadFileIntoBuffer(kConfigFile, 0, 0xFFFFFFFFu, buffer, true)) return ConfigResult::kMissing;
  // Owned from the start: parsing or mounting may throw (no memory), and the
  // tree goes with it.
  struct DeleteTree {
    void operator()(KeyValues* tree) const { KeyValues::DeleteWithPeers(tree); }
  };
  std::unique_ptr<KeyValues, DeleteTree> owner(new KeyValues("zpk"));
  KeyValues* root = owner.get();
  ConfigResult result = ConfigResult::kNoMountKey;
  if (!root->LoadFromBuffer("zpk", buffer)) {
    result = ConfigResult::kUnparsable;
  } else {
    KeyValues* mount = root->FindSubKey("mount");
    KeyValues* spew = root->FindSubKey("spewfileio");
    Trace_SetEnabled(spew ? KeyValues::GetBoolValue(spew, false, nullptr) : false);
    if (mount) {
      // Copy the names first: nothing below may change the tree, but the
      // values are read through accessors that may convert them.
      std::vector<std::string> bases;
      for (KeyValues* key = mount->FirstValueKey(); key; key = key->NextValueKey())
        bases.emplace_back(KeyValues::GetStringValue(key, ""));
      for (const std::string& base : bases) MountArchive(base.c_str());
      result = ConfigResult::kMounted;
    }
  }
  return result;
}

bool MountInstalledDepots(const MountClientInfo& client) {
  if (!client.listAppDepots) return false;
  uint32_t ids[kMaxDepots];
  int n = client.listAppDepots(client.ctx, client.appId, ids, kMaxDepots);
  if (n <= 0) return false;
  if (n > kMaxDepots) n = kMaxDepots;
  for (int i = 0; i < n; ++i) {
    char base[FS_PATH_SIZE + 32];
    snprintf(base, sizeof(base), "%s\\zpks\\depot_%u", client.installDir, ids[i]);
    MountArchive(base);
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

bool MountStartup(const MountClientInfo& client) {
  CAutoLock lock(FileSystemLock());
  if (!FsState().mounts.empty()) return true;
  if (strstr(Plat_GetCommandLine(), "-debugqorin2wrapper")) Trace_SetEnabled(true);
  switch (MountFromConfiguration()) {
    case ConfigResult::kUnparsable:
      return false;
    case ConfigResult::kMounted:
      return true;
    case ConfigResult::kNoMountKey:
    case ConfigResult::kMissing:
      break;
  }
  if (MountInstalledDepots(client)) return true;
  MountScannedArchives(client);
  return true;
}
