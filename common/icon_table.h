#pragma once

namespace mornbell {

// The product's own pictures, shipped as SVG files (data/icons/, compiled
// into the program as the resource folder ":/icons/"). The older resource
// numbers survive in a few stored and exchanged places, so they map here.
struct IconEntry {
    int resource;
    const char* file; // below data/icons/
};

inline constexpr IconEntry kIconTable[] = {
    {128, "tab_reminders.svg"},
    {133, "tray_lock_open.svg"},
    {140, "setup_event_notify.svg"},
    {149, "setup_language.svg"},
    {151, "setup_mail_accounts.svg"},
    {153, "setup_sound.svg"},
    {158, "tab_mail.svg"},
    {160, "setup_filters.svg"},
    {165, "setup_more.svg"},
    {188, "tray_locked.svg"},
    {194, "tab_configuration.svg"},
    {195, "tray_paused.svg"},
    {196, "setup_account.svg"},
    {199, "tab_plugin.svg"},
    {201, "setup_mobile.svg"},
    {207, "tray_no_connection.svg"},
    {219, "tray_normal.svg"},
    {223, "setup_upgrade.svg"},
    {224, "setup_auto_responder.svg"},
    {231, "tab_popup_killer.svg"},
    {254, "setup_characters.svg"},
    {258, "setup_mobile_extra.svg"},
    {261, "setup_reading.svg"},
    {277, "setup_appearance.svg"},
    {281, "setup_characters_say.svg"},
    {292, "setup_balloon.svg"},
    {8001, "setup_time_date.svg"},
    {8015, "button_tip.svg"},
    {8016, "button_help.svg"},
    {8023, "button_minimize.svg"},
    {8030, "button_exit.svg"},
    {8040, "tray_shutting_down.svg"},
    {8041, "tray_date_base.svg"},
    {8042, "tray_date_base_no_connection.svg"},
};

// Resource numbers of the pictures that code names.
enum IconResource : int {
    kIconTabReminders = 128,
    kIconTrayLockOpen = 133,
    kIconTabMail = 158,
    kIconTrayLocked = 188,
    kIconTabConfiguration = 194,
    kIconTrayPaused = 195,
    kIconTabPlugin = 199,
    kIconTrayNoConnection = 207,
    kIconTrayNormal = 219,
    kIconTabPopupKiller = 231,
    kIconButtonTip = 8015,
    kIconButtonHelp = 8016,
    kIconButtonMinimize = 8023,
    kIconButtonExit = 8030,
    kIconTrayShuttingDown = 8040,
    kIconTrayDateBase = 8041,
    kIconTrayDateBaseNoConnection = 8042,
};

// The file of a resource number, or nullptr when there is none.
constexpr const char* IconFile(int resource) {
    for (const IconEntry& e : kIconTable) {
        if (e.resource == resource) {
            return e.file;
        }
    }
    return nullptr;
}

} // namespace mornbell
