#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace mornbell::setup_pages {

// Process-wide words of the configuration tab, written on the UI thread by
// whoever wants a page opened and polled by the tab once a second.
extern std::atomic<int> g_setupPageToOpen;   // a request below, 0 = none
extern std::atomic<int> g_setupTreeRebuild;  // 1: the mail accounts changed
extern std::atomic<int> g_setupAccountIndex; // account of the page opened last

// The fixed entries of the settings tree. Several share a caption line
// (103, 505, 546), so code tells them apart by these names only.
enum class Entry : int {
    None = 0,
    Common,
    Language,
    Security,
    General,
    TrayMenu,
    Appearance,
    Balloons,
    TimeDate,
    Upgrade,
    Mobile,
    MobileDefault,
    MobileExtra,
    MobileMore,
    Proxy,
    Characters,
    CharactersBasic,
    CharactersSay,
    Reminders,
    EventNotify,
    ReminderNotify,
    Mail,
    MailAccounts,
    Account, // one per mail account
    Filters,
    FiltersMore,
    FiltersForwarding,
    MailSound,
    MailReading,
    MailMore,
    AutoResponder,
    AutoResponderMore,
    PopupKiller,
    PopupKillerBasic,
    PopupKillerMore,
    Plugins,
    PluginsDownload,
    PluginsMore,
};

// Pictures of the tree, by position in its image list.
inline constexpr int kImageFolderClosed = 0;
inline constexpr int kImageFolderOpen = 1;
inline constexpr int kImageWarning = 25;
inline constexpr int kImageCount = 27;
// The product picture (common/icon_table.h) of each image position; 0 for
// the three that come from the desktop's style.
extern const int kImageResources[kImageCount];

struct TreeNode {
    Entry entry = Entry::None;
    int line = 0;     // caption language line; 0 for an account
    std::string text; // an account's short name
    int image = 0;    // position in the image list
    int page = 0;     // page template, 0 = none
    int account = -1; // position in the account list
    // True for the two containers whose picture opens when expanded.
    bool opensFolder = false;
    std::vector<TreeNode> children;
};

// The whole tree in display order, one child of "Mail accounts." per short
// name in `accounts`.
std::vector<TreeNode> BuildSetupTree(const std::vector<std::string>& accounts);

// The entry a node of `tree` holds, or nullptr.
const TreeNode* FindEntry(const std::vector<TreeNode>& tree, Entry entry);

// What a request of g_setupPageToOpen does: expand these, select that.
struct SetupRequest {
    std::vector<Entry> expand;
    Entry select = Entry::None;
};
// Entry::None as the selection for a number that is no request.
SetupRequest RequestTargets(int request);
inline constexpr int kFirstRequest = 1;
inline constexpr int kLastRequest = 5;

// The tree as JSON: [{"line":88,"text":"Common settings:","template":null,
// "image":0,"children":[...]}]; accounts as {"text":SHORT,"template":151,
// "account":N}. `caption` turns a line number into its text.
std::string SetupTreeJson(const std::vector<TreeNode>& tree, std::string (*caption)(int line));

} // namespace mornbell::setup_pages
