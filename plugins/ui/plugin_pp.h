#pragma once

#include "plugins/plugin_library.h"

#include <QWidget>

class QLabel;

namespace mornbell::plugins {

// The page of one plug-in library. It shows the fallback texts until the
// plug-in's own window, made by CreatePP the first time the page is shown,
// covers them. A library that failed to load keeps the page but refuses
// activation.
class CPluginPP : public QWidget {
    Q_OBJECT
public:
    explicit CPluginPP(PluginLibrary library, QWidget* parent = nullptr);
    // Calls OnExitPP when Exit() has not run yet. The library stays mapped.
    ~CPluginPP() override;

    const PluginLibrary& Library() const { return library_; }
    bool Loaded() const { return library_.Loaded(); }
    bool WindowCreated() const { return created_; }

    // False (and nothing called) for a library that failed to load.
    bool Activate();
    void Deactivate();
    // The main window moved: the page's screen position goes to OnMovePP.
    void Moved();
    void StartBackground();
    void Pause(bool paused);
    // OnExitPP, at most once.
    void Exit();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreateWindow();

    PluginLibrary library_;
    QLabel* fallback_ = nullptr;
    bool created_ = false;
    bool exited_ = false;
};

} // namespace mornbell::plugins
