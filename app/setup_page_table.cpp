#include "app/program.h"
#include "plugins/plugin_folder.h"
#include "plugins/ui/plugin_collection.h"
#include "plugins/ui/plugins_page.h"

namespace mornbell::app {

// One line per settings page: its template number and how it is built,
// with the parts it needs from the program.
void Program::RegisterSetupPages() {
    pageTable_.Register(200, [this](QWidget* p) {
        return new plugins::CPluginsPage(
            p, *bridge_,
            {plugins::PluginsFolderFor(setup_.programFolder), plugins::RunningQtVersion(),
             [this](const std::string& path) { return plugins_->LoadedThisRun(path); }});
    });
    pageTable_.Register(208, [](QWidget* p) { return new plugins::CPluginsMorePage(p); });
    pageTable_.Register(237, [](QWidget* p) { return new plugins::CProxyPage(p); });
}

} // namespace mornbell::app
