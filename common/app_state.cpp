#include "common/app_state.h"

namespace mornbell {

std::atomic<int> g_stopThreads{0};
std::atomic<int> g_pauseBackground{0};
std::string g_remindersFolder;
std::string g_productTitle = "Mornbell";

} // namespace mornbell
