#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mornbell {

// The two trees of the settings store: the user's own, and the machine-wide
// one that the installer and the uninstaller share.
enum class Hive { CurrentUser, LocalMachine };

// Key paths of the tree.
inline constexpr const char* kSettingsRoot = "Software\\Kestrowan\\Mornbell";
inline constexpr const char* kConfirmationsKey = "Software\\Kestrowan\\Mornbell\\Confirmations";
inline constexpr const char* kEmailAccountsKey = "Software\\Kestrowan\\Mornbell\\EmailAccounts";
inline constexpr const char* kMobileDevicesKey = "Software\\Kestrowan\\Mornbell\\MobileDevices";
inline constexpr const char* kPluginsToLoadKey = "Software\\Kestrowan\\Mornbell\\PluginsToLoad";
inline constexpr const char* kSendMailKey = "Software\\Kestrowan\\Mornbell\\SendMail";
inline constexpr const char* kTrayMenuKey = "Software\\Kestrowan\\Mornbell\\TrayMenu";
inline constexpr const char* kWindowsToKillKey = "Software\\Kestrowan\\Mornbell\\WindowsToKill";

// Error codes kept as "last error"; the numbers are fixed so that messages
// and logs read the same in every program.
enum SettingsError : uint32_t {
    kSettingsOk = 0,
    kSettingsStoreFailure = 1,
    kSettingsNotFound = 2,
    kSettingsAccessDenied = 5,
    kSettingsNoKeyOpen = 6,
    kSettingsBadName = 161,
    kSettingsMoreData = 234,
    kSettingsHasSubkeys = 1020,
};

// Where each hive's database lives. Set once at start-up by the program (see
// platform/paths); when never set, the user's store is derived from
// XDG_CONFIG_HOME / HOME.
void SetSettingsStorePath(Hive hive, const std::string& file);
std::string SettingsStorePath(Hive hive);

// What a store allows: writing, reading only (its file is read-only, or the
// disk is full), or nothing (it cannot be opened or created at all).
enum class StoreAccess { Writable, ReadOnly, Unavailable };
StoreAccess CheckSettingsStore(Hive hive, std::string* detail = nullptr);
// False when the hive's store is not there at all: nothing is set in it, and
// a caller that only looks need not create it (opening a key does).
bool SettingsStoreExists(Hive hive);
// The same as one line for a message: empty while the store is writable,
// else what is wrong with which file.
std::string SettingsStoreProblem(Hive hive);

// Usual capacities of the callers' buffers.
inline constexpr size_t kValueCapacity = 260;
inline constexpr size_t kTextCapacity = 3000;
inline constexpr size_t kRenameCapacity = 780;
inline constexpr size_t kOnceCapacity = 2000;

// One open key of the settings store. Every operation returns 1 on success
// and 0 on failure; the failure's code is kept as LastError() and copied to
// the caller's error slot where one is passed.
class CSettingsKey {
public:
    CSettingsKey() = default;
    ~CSettingsKey();
    CSettingsKey(const CSettingsKey&) = delete;
    CSettingsKey& operator=(const CSettingsKey&) = delete;

    int Open(Hive hive, const std::string& path);
    int Close();
    bool IsOpen() const { return open_; }

    int ReadString(const std::string& name, std::string& buffer, size_t capacity,
                   uint32_t* errorSlot = nullptr);
    int ReadDword(const std::string& name, uint32_t& valueOut, uint32_t* errorSlot = nullptr);
    int ReadText(const std::string& name, std::string& textOut);
    int WriteString(const std::string& name, const std::string& text,
                    uint32_t* errorSlot = nullptr);
    int WriteDword(const std::string& name, uint32_t value, uint32_t* errorSlot = nullptr);
    int DeleteValue(const std::string& name);
    int RenameValue(const std::string& oldName, const std::string& newName);

    // Enumeration, for the plug-in list, the tray menu and mornbellctl.
    int ListValueNames(std::vector<std::string>& names);
    int ListSubkeys(std::vector<std::string>& names);

    // Convenience reads with the usual 260-byte capacity.
    std::string Text(const std::string& name);
    long Number(const std::string& name);

    uint32_t LastError() const { return lastError_; }
    uint32_t LastSizeHint() const { return lastSizeHint_; }
    const std::string& Path() const { return path_; }

    static int CreateKey(Hive hive, const std::string& path);
    static int DeleteKey(Hive hive, const std::string& path);
    static int KeyExists(Hive hive, const std::string& path);
    static int ReadStringOnce(const std::string& name, std::string& textOut,
                              const std::string& path, Hive hive = Hive::CurrentUser);
    static int WriteStringOnce(const std::string& name, const std::string& text,
                               const std::string& path, Hive hive = Hive::CurrentUser);

    // Opens `path`, creating it (and its parents) when missing.
    int OpenOrCreate(Hive hive, const std::string& path);

private:
    int Fail(uint32_t code, uint32_t* errorSlot);

    bool open_ = false;
    Hive hive_ = Hive::CurrentUser;
    std::string path_;
    uint32_t lastError_ = kSettingsOk;
    uint32_t lastSizeHint_ = 0;
};

// A number of the settings root; 0 when the root or the value is absent.
long RootNumber(const std::string& name);

// Normalises a key path: single backslashes, none at either end.
std::string NormaliseKeyPath(const std::string& path);

} // namespace mornbell
