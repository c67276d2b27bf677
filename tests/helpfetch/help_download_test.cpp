// The help download against an HTTPS peer on 127.0.0.1 that sends half of a
// large help: cancelled while the body arrives, the bytes already written
// to the disk go again and the old help stays as it was; without a folder
// to install in, nothing is asked for.
#include "common/atomic_file.h"
#include "helpfetch/help_download.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

using namespace mornbell;
using namespace mornbell::helpfetch;

namespace {

TEST(HelpDownload, ACancelHalfWayLeavesTheOldHelpAndNothingElse) {
    const char* peer = std::getenv("PEER_URL");
    ASSERT_NE(peer, nullptr) << "run beside the peer (run_with_help_peer.py)";
    test::TempFolder folder;
    ASSERT_TRUE(WriteFileAtomically(folder / kHelpFileName, "old help"));
    HelpSource source;
    source.url = std::string(peer) + "half.html";
    source.sha256 = std::string(64, 'a');
    source.connectTimeoutSeconds = 10;
    source.stallSeconds = 20;
    source.rateText = "arrived %d";
    std::atomic<bool> cancel{false};
    std::thread canceller;
    // Cancels a second after the first bytes: by then the half the peer
    // sends is in and on its way to the disk.
    auto progress = [&](const std::string& text) {
        if (text.rfind("arrived ", 0) == 0 && !canceller.joinable()) {
            canceller = std::thread([&cancel] {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                cancel = true;
            });
        }
    };
    HelpReport r = FetchHelp(source, folder.Path(), progress, &cancel);
    if (canceller.joinable()) {
        canceller.join();
    }
    EXPECT_EQ(r.status, "cancelled") << r.message;
    EXPECT_FALSE(r.installed);
    EXPECT_GT(r.bytes, 1 << 20);
    EXPECT_EQ(test::FileNames(folder.Path()), std::set<std::string>{kHelpFileName});
    std::string help;
    ASSERT_TRUE(ReadWholeFile(folder / kHelpFileName, help));
    EXPECT_EQ(help, "old help");
}

TEST(HelpDownload, NothingIsDownloadedWithoutAFolderToInstallIn) {
    test::TempFolder folder;
    HelpSource source;
    // Were it asked, the peer would send half a help and then nothing.
    source.url = std::string(std::getenv("PEER_URL") ? std::getenv("PEER_URL") : "") + "half.html";
    source.sha256 = std::string(64, 'a');
    source.stallSeconds = 20;
    for (const std::string& where : {std::string(), folder / "missing"}) {
        SCOPED_TRACE(where);
        HelpReport r = FetchHelp(source, where, {}, nullptr);
        EXPECT_EQ(r.status, "failed");
        EXPECT_EQ(r.bytes, 0);
        EXPECT_NE(r.message.find(where.empty() ? "no PATH" : "cannot create a file in"),
                  std::string::npos)
            << r.message;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
}

} // namespace
