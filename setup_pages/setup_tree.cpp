/*
 * Builds the setup tree as plain values, searches it, and turns it into JSON. BuildSetupTree sets
 * the fixed branches and adds one leaf per mail account; captions stay line numbers until
 * SetupTreeJson resolves them through the caller's function. RequestTargets maps a small request
 * number to entries that FindEntry can look up in such a tree.
 */
#include "setup_pages/setup_tree.h"

#include "common/json_writer.h"

namespace mornbell::setup_pages {

// Each value is atomic on its own; the three together are not, so a reader can see one changed
// before another.
std::atomic<int> g_setupPageToOpen{0};
std::atomic<int> g_setupTreeRebuild{0};
std::atomic<int> g_setupAccountIndex{0};

// Position matters: the literal image numbers in the tree below go up to 26, the last of these 27
// slots. Inserting a value in the middle would shift every later picture.
const int kImageResources[kImageCount] = {0,    0,   128, 158, 149, 151, 153, 160, 165,
                                          133,  188, 194, 196, 199, 201, 223, 224, 231,
                                          8001, 258, 254, 261, 277, 281, 140, 0,   292};

namespace {

TreeNode Leaf(Entry entry, int line, int image, int page) {
    TreeNode n;
    n.entry = entry;
    n.line = line;
    n.image = image;
    n.page = page;
    return n;
}

TreeNode Node(Entry entry, int line, int image, int page, std::vector<TreeNode> children) {
    TreeNode n = Leaf(entry, line, image, page);
    n.children = std::move(children);
    return n;
}

} // namespace

std::vector<TreeNode> BuildSetupTree(const std::vector<std::string>& accounts) {
    TreeNode mobile =
        Node(Entry::Mobile, 1203, kImageFolderClosed, 0,
             {Leaf(Entry::MobileDefault, 1204, 14, 204), Leaf(Entry::MobileExtra, 1205, 19, 246),
              Leaf(Entry::MobileMore, 103, 11, 205)});
    // Set before `mobile` is placed in the list for `common`, because a braced list copies its
    // nodes; a later change would not reach the tree.
    mobile.opensFolder = true;
    TreeNode common =
        Node(Entry::Common, 88, kImageFolderClosed, 0,
             {Leaf(Entry::Language, 91, 4, 150), Leaf(Entry::Security, 286, 10, 182),
              Leaf(Entry::General, 96, 11, 193), Leaf(Entry::TrayMenu, 905, 2, 225),
              Leaf(Entry::Appearance, 1290, 22, 276), Leaf(Entry::Balloons, 1410, 26, 287),
              Leaf(Entry::TimeDate, 1180, 18, 240), Leaf(Entry::Upgrade, 880, 15, 221), mobile,
              Leaf(Entry::Proxy, 1127, 5, 237),
              Node(Entry::Characters, 1230, kImageFolderClosed, 0,
                   {Leaf(Entry::CharactersBasic, 546, 20, 245),
                    Leaf(Entry::CharactersSay, 1326, 23, 278)})});
    common.opensFolder = true;

    TreeNode mailAccounts = Leaf(Entry::MailAccounts, 97, 5, 194);
    for (size_t i = 0; i < accounts.size(); ++i) {
        TreeNode a = Leaf(Entry::Account, 0, 12, 151);
        a.text = accounts[i];
        a.account = static_cast<int>(i);
        mailAccounts.children.push_back(std::move(a));
    }

    return {
        common,
        Node(Entry::Reminders, 89, 2, 0,
             {Leaf(Entry::EventNotify, 531, 24, 286),
              Leaf(Entry::ReminderNotify, 530, kImageWarning, 206)}),
        Node(Entry::Mail, 90, 3, 0,
             {mailAccounts,
              Node(Entry::Filters, 100, 7, 152,
                   {Leaf(Entry::FiltersMore, 103, 11, 198),
                    Leaf(Entry::FiltersForwarding, 1167, 14, 239)}),
              Leaf(Entry::MailSound, 101, 6, 153), Leaf(Entry::MailReading, 128, 21, 261),
              Leaf(Entry::MailMore, 505, 8, 165),
              Node(Entry::AutoResponder, 986, 16, 229,
                   {Leaf(Entry::AutoResponderMore, 103, 11, 230)})}),
        Node(Entry::PopupKiller, 220, 17, 0,
             {Leaf(Entry::PopupKillerBasic, 546, 17, 172),
              Leaf(Entry::PopupKillerMore, 103, 11, 207)}),
        Node(Entry::Plugins, 405, 13, 0,
             {Leaf(Entry::PluginsDownload, 406, 13, 200), Leaf(Entry::PluginsMore, 505, 11, 208)})};
}

// Searches depth first, testing a node before its children. Account leaves share one Entry value,
// so asking for Entry::Account finds the first account only. The pointer refers into `tree` and
// lasts only while that vector lives unchanged.
const TreeNode* FindEntry(const std::vector<TreeNode>& tree, Entry entry) {
    for (const TreeNode& n : tree) {
        if (n.entry == entry) {
            return &n;
        }
        if (const TreeNode* found = FindEntry(n.children, entry)) {
            return found;
        }
    }
    return nullptr;
}

// The list runs from the outermost entry inwards: request 5 gives Common, then Characters, with
// CharactersBasic as the target. An unknown number, 0 included, gives a default SetupRequest.
SetupRequest RequestTargets(int request) {
    switch (request) {
    case 1:
        return {{Entry::PopupKiller}, Entry::PopupKillerMore};
    case 2:
        return {{Entry::Mail, Entry::MailAccounts}, Entry::MailAccounts};
    case 3:
        return {{Entry::Common, Entry::Mobile}, Entry::Mobile};
    case 4:
        return {{Entry::Common}, Entry::TrayMenu};
    case 5:
        return {{Entry::Common, Entry::Characters}, Entry::CharactersBasic};
    default:
        return {};
    }
}

namespace {

void WriteNodes(JsonWriter& json, const std::vector<TreeNode>& nodes, std::string (*caption)(int)) {
    json.BeginArray();
    for (const TreeNode& n : nodes) {
        json.BeginObject();
        if (n.entry == Entry::Account) {
            json.Field("text", n.text).Field("template", n.page).Field("account", n.account);
        } else {
            json.Field("line", n.line).Field("text", caption(n.line)).Key("template");
            // Page 0 marks a node without a page of its own and becomes null, so a reader of the
            // JSON need not know the 0 convention.
            if (n.page != 0) {
                json.Number(n.page);
            } else {
                json.Null();
            }
            json.Field("image", n.image).Key("children");
            WriteNodes(json, n.children, caption);
        }
        json.EndObject();
    }
    json.EndArray();
}

} // namespace

std::string SetupTreeJson(const std::vector<TreeNode>& tree, std::string (*caption)(int)) {
    JsonWriter json;
    WriteNodes(json, tree, caption);
    return json.Text();
}

} // namespace mornbell::setup_pages
