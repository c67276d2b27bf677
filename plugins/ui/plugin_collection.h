#pragma once

#include "core/shell_ports.h"
#include "plugins/mornbell_plugin.h"

#include <QIcon>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <string>

class QTabWidget;

namespace mornbell::plugins {

class CPluginPP;

// 0xMMmmpp of the Qt library this process runs.
uint32_t RunningQtVersion();

// Loads the enabled libraries of the Plugins folder into up to ten slots,
// gives each a page, and drives them: background start, pause and resume,
// activation with their tabs, moves, and OnExitPP at the end. All calls
// into a plug-in come from the UI thread.
class CPluginCollection final : public PluginHost {
public:
    static constexpr int kMaxPlugins = 10;
    // The tab index of slot 0.
    static constexpr int kFirstTab = 5;

    struct Options {
        std::string programFolder; // ends in '/'
        std::string pluginsFolder; // ends in '/'
        uint32_t runningQt = 0;    // 0xMMmmpp of the Qt this process runs
        // A modal box; tests record it instead.
        std::function<void(const std::string& text, const std::string& caption, int icon)> box;
    };

    explicit CPluginCollection(Options options);
    ~CPluginCollection() override;
    CPluginCollection(const CPluginCollection&) = delete;
    CPluginCollection& operator=(const CPluginCollection&) = delete;

    // The enabled libraries of the folder, in name order. Libraries that
    // stopped the last start are disabled first, with a box each.
    void LoadAll();
    // One library; false when it was refused (too many) and got no slot.
    bool LoadPlugin(const std::string& path);

    int Count() const { return count_; }
    CPluginPP* Page(int slot) const;
    // The plug-in's own name (OnGetYourNamePP), cleaned and bounded.
    const std::string& Name(int slot) const { return names_[Slot(slot)]; }
    // The title from the language file with " v%.1f"; may be empty.
    const std::string& Title(int slot) const { return titles_[Slot(slot)]; }
    // What the tab shows: the title, else the name, else the file's name.
    QString Caption(int slot) const;
    QIcon Icon(int slot) const;
    // The reason a library was not loaded; empty when it was.
    QString ToolTip(int slot) const;
    const std::string& Message() const { return message_; }
    // A library of this path is mapped in this run (it cannot be deleted).
    bool LoadedThisRun(const std::string& path) const;

    // Follows the tab changes of the main window: deactivates the page left
    // and activates the page shown; a failed library's tab is refused and
    // the previous tab stays.
    void AttachTabs(QTabWidget* tabs);

    void StartAll();
    // OnExitPP of every page, once; the pages go with the main window.
    void ExitAll();

    // PluginHost
    void Pause(bool paused) override;
    void PageActivated(int tab) override;
    void PageDeactivated(int tab) override;
    void MainWindowMoved(int x, int y) override;

    // The struct handed to every plug-in (MornbellSetHostPP).
    static const MornbellHost& HostApi();

private:
    static size_t Slot(int slot) { return static_cast<size_t>(slot); }
    void Box(const std::string& text, const std::string& caption, int icon);
    void TabChanged(int index);

    Options options_;
    std::string message_;
    int count_ = 0;
    std::array<QPointer<CPluginPP>, kMaxPlugins> pages_;
    std::array<std::string, kMaxPlugins> names_;
    std::array<std::string, kMaxPlugins> titles_;
    std::array<std::string, kMaxPlugins> icons_;
    QTabWidget* tabs_ = nullptr;
    int currentTab_ = -1;
    bool reverting_ = false;
};

} // namespace mornbell::plugins
