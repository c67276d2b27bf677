/*
 * Shows the tree of setup pages, or asks the running program to open one of them. The tree needs
 * the configured language file, because its nodes carry line numbers into that file rather than
 * captions; only account nodes bring their own text. So the caption table is loaded first, then
 * the accounts, and the tree is built from their short names and printed as indented text or JSON.
 */
#include "cli/cli_context.h"
#include "common/json_writer.h"
#include "common/language_table.h"
#include "common/settings_key.h"
#include "mail/mail_account.h"
#include "platform/instance_request.h"
#include "platform/single_instance.h"
#include "setup_pages/setup_tree.h"

#include <fstream>

namespace mornbell::cli {
namespace {

// The configured language file's table, for the captions.
CLanguageTable g_captions;

// A plain function, so that it can be handed to SetupTreeJson as well as called by PrintTree. Tree
// must have loaded g_captions before either runs.
std::string Caption(int line) {
    return g_captions.Line(line);
}

// Prints a node before its children, two spaces further in per level, so a node at depth 2 starts
// after four spaces. Recursion ends at a node without children.
void PrintTree(const CliContext& ctx, const std::vector<setup_pages::TreeNode>& nodes, int depth) {
    for (const setup_pages::TreeNode& n : nodes) {
        std::string text = std::string(static_cast<size_t>(depth) * 2, ' ');
        if (n.entry == setup_pages::Entry::Account) {
            text += n.text + "  [151, account " + std::to_string(n.account) + "]";
        } else {
            text += Caption(n.line);
            // Page 0 means there is no number to show, so the caption stands alone.
            if (n.page != 0) {
                text += "  [" + std::to_string(n.page) + "]";
            }
        }
        ctx.Print(text);
        PrintTree(ctx, n.children, depth + 1);
    }
}

int Tree(CliContext& ctx) {
    std::string file;
    CSettingsKey root;
    if (!root.Open(Hive::CurrentUser, kSettingsRoot) ||
        !root.ReadString(kLanguagePathValue, file, kValueCapacity) || file.empty()) {
        return ctx.Fail("no language file is configured (szLanguagePath)");
    }
    // Opened only to see whether it can be read; the load below gives no result that is checked
    // here.
    if (!std::ifstream(file, std::ios::binary)) {
        return ctx.Fail("cannot read language file " + file);
    }
    LanguageLoadHooks hooks;
    g_captions.Load(file, hooks);
    mail::MailAccountList& list = mail::ProcessMailAccounts();
    list.Load();
    std::vector<std::string> names;
    for (const mail::MailAccount& a : list.Snapshot()) {
        names.push_back(a.m_strShortName);
    }
    std::vector<setup_pages::TreeNode> tree = setup_pages::BuildSetupTree(names);
    if (ctx.json) {
        ctx.Print(setup_pages::SetupTreeJson(tree, Caption));
    } else {
        PrintTree(ctx, tree, 0);
    }
    return kExitOk;
}

int Open(CliContext& ctx) {
    // RunSetupCommand has already made sure that args[1] exists.
    int request = 0;
    // The parse comes first, so the range is tested only on a number that was really read.
    if (!ParseInt(ctx.args[1], request) || request < platform::kFirstSetupRequest ||
        request > platform::kLastSetupRequest) {
        return ctx.Usage("REQUEST is 1 to 5: 1 pop-up killer, 2 mail accounts, 3 mobile "
                         "devices, 4 tray menu, 5 assistant characters");
    }
    std::string error;
    if (!platform::SendSetupRequest(request, error)) {
        return ctx.Fail(error);
    }
    if (ctx.json) {
        JsonWriter json;
        // Reports the request that was sent, not that a page has opened.
        json.BeginObject().Field("requested", request).EndObject();
        ctx.Print(json.Text());
    }
    return kExitOk;
}

} // namespace

int RunSetupCommand(CliContext& ctx) {
    if (ctx.args.size() == 1 && ctx.args[0] == "tree") {
        return Tree(ctx);
    }
    if (ctx.args.size() == 2 && ctx.args[0] == "open") {
        return Open(ctx);
    }
    return ctx.Usage("usage: setup tree | setup open REQUEST");
}

} // namespace mornbell::cli
