/*
 * Loads plug-in libraries into consecutive slots, reads their names, titles and icons, and passes
 * application events on to their pages. LoadAll first disables the libraries still marked from the
 * last start, then loads the enabled ones; AttachTabs and StartAll work on the slots filled by
 * then. A start mark is set before a plug-in is loaded or its background work started, and cleared
 * once that call returns, so a mark that survives names the library that ended the process. The
 * host struct given to plug-ins is one object shared by the whole process.
 */
#include "plugins/ui/plugin_collection.h"

#include "common/app_state.h"
#include "common/boot_log.h"
#include "common/icon_table.h"
#include "common/language_table.h"
#include "common/own_lines.h"
#include "common/path_case.h"
#include "common/settings_key.h"
#include "common/ui/app_icons.h"
#include "notify/balloon_queue.h"
#include "platform/ui/message_box.h"
#include "plugins/plugin_folder.h"
#include "plugins/plugin_library.h"
#include "plugins/plugin_text.h"
#include "plugins/ui/plugin_pp.h"

#include <QDir>
#include <QFileInfo>
#include <QTabWidget>

#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>

namespace mornbell::plugins {
namespace {

// Lines inside the language table come from it; other numbers are looked up among the program's
// own lines and answered in English. An unknown number still yields a text, not a null pointer.
const char* HostLanguageLine(int line) {
    if (line >= 1 && line <= ProcessLanguageTable().Count()) {
        return LanguageLine(line);
    }
    for (const OwnLineText& t : OwnLineTable()) {
        if (t.line == line) {
            return t.english;
        }
    }
    return CLanguageTable::kMissingLineText;
}

// An empty title becomes the product's title and a duration of 0 becomes 10000 ms. Both texts are
// cleaned and bounded before they reach the queue.
int HostQueueBalloon(const char* title, const char* text, uint32_t durationMs) {
    std::string t = CleanPluginResult(title, kMaxPluginName);
    std::string body = CleanPluginResult(text, 4096);
    return notify::QueueBalloon(t.empty() ? g_productTitle : t, body, false, {0, 0},
                                durationMs == 0 ? 10000 : durationMs,
                                notify::kBalloonIconInformation,
                                notify::kBalloonShowCloseButton | notify::kBalloonTopmost)
               ? 1
               : 0;
}

int HostPaused() {
    return g_pauseBackground != 0 ? 1 : 0;
}

int HostStopping() {
    return g_stopThreads != 0 ? 1 : 0;
}

// Initialized by position, so the order must follow the struct's fields. The two empty folder
// texts are filled in by the collection's constructor.
MornbellHost g_host{sizeof(MornbellHost),
                    MORNBELL_PLUGIN_ABI,
                    HostLanguageLine,
                    HostQueueBalloon,
                    HostPaused,
                    HostStopping,
                    "",
                    ""};

// Every folder text handed out stays valid until the process ends, also when
// a later collection (in a test) names other folders.
std::mutex g_hostTextLock; // guards g_hostTexts
// A deque, because push_back leaves existing elements where they are. A vector would move its
// strings when growing and leave plug-ins with dangling pointers, since short strings hold their
// text inside the object.
std::deque<std::string> g_hostTexts;

const char* KeepText(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_hostTextLock);
    g_hostTexts.push_back(text);
    return g_hostTexts.back().c_str();
}

std::string FileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

uint32_t RunningQtVersion() {
    unsigned major = 0, minor = 0, patch = 0;
    std::sscanf(qVersion(), "%u.%u.%u", &major, &minor, &patch);
    // "6.4.2" gives 0x060402. Minor and patch are masked to a byte so that neither spills into its
    // neighbour; numbers that cannot be parsed stay 0.
    return (major << 16) | ((minor & 0xFF) << 8) | (patch & 0xFF);
}

const MornbellHost& CPluginCollection::HostApi() {
    return g_host;
}

CPluginCollection::CPluginCollection(Options options) : options_(std::move(options)) {
    // Must precede LoadPlugin, which hands g_host to the library.
    g_host.programFolder = KeepText(options_.programFolder);
    g_host.pluginsFolder = KeepText(options_.pluginsFolder);
}

CPluginCollection::~CPluginCollection() {
    // Pages that never went into a tab are this collection's own.
    for (QPointer<CPluginPP>& page : pages_) {
        // A page with a parent is deleted by that parent, and a QPointer turns null once its page
        // is gone, so no page is deleted twice.
        if (!page.isNull() && page->parent() == nullptr) {
            delete page.data();
        }
    }
}

void CPluginCollection::Box(const std::string& text, const std::string& caption, int icon) {
    if (options_.box) {
        options_.box(text, caption, icon);
    } else {
        platform::ShowMessageBox(text, caption, icon);
    }
}

CPluginPP* CPluginCollection::Page(int slot) const {
    // Checks the range before indexing, so callers may pass the result of tab - kFirstTab even
    // when it is negative or past the last slot.
    return slot >= 0 && slot < count_ ? pages_[Slot(slot)].data() : nullptr;
}

void CPluginCollection::LoadAll() {
    CSettingsKey key;
    if (!key.OpenOrCreate(Hive::CurrentUser, kPluginsToLoadKey)) {
        Box(OwnText(kLinePluginKeyFailure), OwnText(kLineCaptionFatalError), 16);
        return;
    }
    // The key was opened only to make sure that it exists and can be used.
    key.Close();
    for (const std::string& file : StartGuard::LeftMarked()) {
        SetPluginEnabled(file, false);
        BootLogStep("Plugin stopped the last start, disabled: " + file, true, false);
        Box(OwnText(kLinePluginStoppedStart, {file}), Lang(45), 48);
    }
    // Comes after the disabling, so that a process ending during the loop keeps its marks for the
    // next start. It must also precede the loading below, which sets new marks.
    StartGuard::ClearAll();
    for (const std::string& file : ListPluginFiles(options_.pluginsFolder)) {
        if (IsPluginEnabled(file)) {
            LoadPlugin(JoinPath(options_.pluginsFolder, file));
        }
    }
}

// A library that fails to open still takes a slot and returns true: its page carries the reason,
// shown by ToolTip, and TabChanged refuses its tab. Only a full collection or an occupied slot
// gives false.
bool CPluginCollection::LoadPlugin(const std::string& path) {
    BootLogStep("Trying to load plugin: ", false, false);
    BootLogStep(path, true, false);
    if (count_ >= kMaxPlugins) {
        Box(OwnText(kLineTooManyPlugins, {std::to_string(kMaxPlugins), path.substr(0, 4000)}),
            Lang(45), 48);
        return false;
    }
    size_t slot = Slot(count_);
    if (!pages_[slot].isNull()) {
        message_ = OwnText(kLinePluginInternalError);
        return false;
    }
    // Should this library end the process, the next start skips it.
    StartGuard::Mark(FileName(path));
    PluginLibrary library = OpenPluginLibrary(path, options_.runningQt);
    if (!library.Loaded()) {
        BootLogStep("Plugin not loaded: " + library.reason, true, false);
    }
    const PluginExports& e = library.exports;
    // The host goes in before the other exports read here are called, so they may already use it.
    // Exports can be absent, hence the null check before each call.
    if (e.setHost != nullptr) {
        e.setHost(&g_host);
    }
    if (e.name != nullptr) {
        names_[slot] = CleanPluginResult(e.name(), kMaxPluginName);
    }
    int line = 0;
    if (RootNumber("Setup_plugins_show_small_names") != 0) {
        line = e.shortNameLine != nullptr ? e.shortNameLine() : 0;
    } else if (e.nameLine != nullptr) {
        line = e.nameLine();
    }
    if (line > 0) {
        std::string text = OwnText(line);
        // A line whose text contains this marker gives no title, and Caption falls back to the
        // name.
        if (text.find("Strange ERROR") == std::string::npos) {
            titles_[slot] = CleanPluginText(text.data(), text.size(), kMaxPluginName);
        }
    }
    if (!titles_[slot].empty() && e.version != nullptr &&
        RootNumber("Setup_plugins_dont_show_ver") == 0) {
        float v = e.version();
        // Leaves out zero, NaN, infinity and huge values; the bound also keeps the text well
        // inside the 32-byte buffer. A version of 2.5 appends " v2.5".
        if (std::isfinite(v) && v != 0.0f && std::fabs(v) < 1e6f) {
            char version[32];
            std::snprintf(version, sizeof(version), " v%.1f", static_cast<double>(v));
            titles_[slot] += version;
        }
    }
    if (e.icon != nullptr) {
        icons_[slot] = CleanPluginResult(e.icon(), kMaxPluginPath);
    }
    // Moves the library into the page, so `e`, which refers to the local library's exports, must
    // not be used after this.
    pages_[slot] = new CPluginPP(std::move(library));
    ++count_;
    // Cleared only now, so the mark also covers the name, title, version and icon calls above.
    StartGuard::Clear(FileName(path));
    return true;
}

bool CPluginCollection::LoadedThisRun(const std::string& path) const {
    for (int i = 0; i < count_; ++i) {
        const CPluginPP* page = Page(i);
        // A slot alone is not enough: pages of libraries that failed to load have one too.
        if (page != nullptr && page->Loaded() && page->Library().path == path) {
            return true;
        }
    }
    return false;
}

QString CPluginCollection::Caption(int slot) const {
    const size_t s = Slot(slot);
    if (!titles_[s].empty()) {
        return QString::fromStdString(titles_[s]);
    }
    if (!names_[s].empty()) {
        return QString::fromStdString(names_[s]);
    }
    const CPluginPP* page = Page(slot);
    // The name from the file's note is tried before the file name, which helps where a library was
    // not loaded and could not be asked.
    if (page != nullptr && !page->Library().note.name.empty()) {
        return QString::fromStdString(page->Library().note.name);
    }
    return page != nullptr ? QString::fromStdString(FileName(page->Library().path)) : QString();
}

QIcon CPluginCollection::Icon(int slot) const {
    const CPluginPP* page = Page(slot);
    const std::string& relative = icons_[Slot(slot)];
    // An absolute path is ignored; a relative one is resolved against the library's own folder,
    // not the working directory.
    if (page != nullptr && !relative.empty() && relative[0] != '/') {
        QFileInfo library(QString::fromStdString(page->Library().path));
        QFileInfo image(library.absoluteDir(), QString::fromStdString(relative));
        if (image.isFile()) {
            QIcon icon(image.filePath());
            // An existing file that yields no pixmap is not a usable image, so the product's icon
            // is used instead.
            if (!icon.pixmap(16, 16).isNull()) {
                return icon;
            }
        }
    }
    return ProductIcon(kIconTabPlugin);
}

QString CPluginCollection::ToolTip(int slot) const {
    const CPluginPP* page = Page(slot);
    if (page == nullptr || page->Loaded()) {
        return {};
    }
    return QString::fromStdString(OwnText(kLinePluginTabNotLoaded, {page->Library().reason}));
}

void CPluginCollection::AttachTabs(QTabWidget* tabs) {
    tabs_ = tabs;
    currentTab_ = tabs->currentIndex();
    // The lambda holds `this` while the connection lives as long as the tab widget, so this
    // collection must still exist whenever a tab changes.
    QObject::connect(tabs, &QTabWidget::currentChanged, tabs,
                     [this](int index) { TabChanged(index); });
}

void CPluginCollection::TabChanged(int index) {
    if (reverting_) {
        return;
    }
    CPluginPP* shown = Page(index - kFirstTab);
    if (shown != nullptr && !shown->Loaded()) {
        // setCurrentIndex emits currentChanged at once and re-enters TabChanged. The flag makes
        // that inner call return, so the page that stays is neither deactivated nor activated
        // again.
        reverting_ = true;
        tabs_->setCurrentIndex(currentTab_);
        reverting_ = false;
        return;
    }
    // Uses the remembered index because the signal carries only the new one. With tab 6 shown,
    // slot 1 is deactivated; a tab below kFirstTab gives a negative slot and no page.
    if (CPluginPP* left = Page(currentTab_ - kFirstTab)) {
        left->Deactivate();
    }
    currentTab_ = index;
    if (shown != nullptr) {
        shown->Activate();
    }
}

void CPluginCollection::StartAll() {
    for (int i = 0; i < count_; ++i) {
        CPluginPP* page = Page(i);
        if (page != nullptr && page->Loaded()) {
            std::string file = FileName(page->Library().path);
            // Marks again, because the background start runs plug-in code after the mark from
            // loading was cleared. A library that ends the process here is disabled at the next
            // LoadAll.
            StartGuard::Mark(file);
            page->StartBackground();
            StartGuard::Clear(file);
        }
    }
}

void CPluginCollection::ExitAll() {
    for (int i = 0; i < count_; ++i) {
        // Pages of libraries that failed to load are included, unlike in StartAll; only pages
        // already deleted are passed over.
        if (CPluginPP* page = Page(i)) {
            page->Exit();
        }
    }
}

void CPluginCollection::Pause(bool paused) {
    for (int i = 0; i < count_; ++i) {
        if (CPluginPP* page = Page(i)) {
            page->Pause(paused);
        }
    }
}

void CPluginCollection::PageActivated(int tab) {
    if (CPluginPP* page = Page(tab - kFirstTab)) {
        page->Activate();
    }
}

void CPluginCollection::PageDeactivated(int tab) {
    if (CPluginPP* page = Page(tab - kFirstTab)) {
        page->Deactivate();
    }
}

void CPluginCollection::MainWindowMoved(int, int) {
    for (int i = 0; i < count_; ++i) {
        CPluginPP* page = Page(i);
        // Pages whose window was not created yet have nothing to move.
        if (page != nullptr && page->WindowCreated()) {
            page->Moved();
        }
    }
}

} // namespace mornbell::plugins
