// Control and command ids of the wizard's windows. Every control carries its
// id as its object name ("1008"), so tests and tools can find it.
#pragma once

#include <QString>

namespace tarven {

// Common to the pages.
inline constexpr int IDOK = 1;
inline constexpr int IDC_BTN_CLOSE = 2;
inline constexpr int IDC_BTN_HELP = 1004;
inline constexpr int IDC_BTN_MINIMIZE = 1005;
inline constexpr int IDC_BTN_TITLE_CLOSE = 1007;
inline constexpr int IDC_BTN_NEXT = 1008;
inline constexpr int IDC_BTN_BACK = 1010;

// Source selection page.
inline constexpr int IDC_EDIT_SOURCE_PATH = 1002;
inline constexpr int IDC_EDIT_SCHEMA_PATH = 1003;
inline constexpr int IDC_BTN_BROWSE_SOURCE = 1009;
inline constexpr int IDC_BTN_BROWSE_SCHEMA = 1010;
inline constexpr int IDC_CHK_LOAD_SCHEMA = 1013;
inline constexpr int IDC_BTN_SCHEMA_INFO = 1028;
inline constexpr int IDC_STATIC_CODE_PAGE = 1044;
inline constexpr int IDC_COMBO_CODE_PAGE = 1045;
inline constexpr int IDC_CHK_DEEP_SCAN = 1070;

// Preview page.
inline constexpr int IDC_LIST_RECORDS = 1015;
inline constexpr int IDC_STATIC_TOTAL_CAPTION = 1017;
inline constexpr int IDC_PROGRESS = 1027;
inline constexpr int IDC_STATIC_BUSY = 1032;
inline constexpr int IDC_BTN_STOP = 1033;
inline constexpr int IDC_STATIC_TOTAL = 1036;
inline constexpr int IDC_STATIC_STATUS = 1041;

// Save page (its busy label 1032 and progress bar 1027 share the preview's ids).
inline constexpr int IDC_BTN_SAVE_STOP = 1009;
inline constexpr int IDC_BTN_BROWSE_DESTINATION = 1011;
inline constexpr int IDC_EDIT_DESTINATION = 1016;
inline constexpr int IDC_GROUP_SAVE_AS = 1020;
inline constexpr int IDC_STATIC_SAVE_STATUS = 1028;
inline constexpr int IDC_BTN_HOME = 1031;
inline constexpr int IDC_BTN_SAVE = 1034;
inline constexpr int IDC_RADIO_SAVE_AS_MDB = 1039;
inline constexpr int IDC_RADIO_SAVE_AS_DBF = 1040;

// Help menu commands.
inline constexpr int ID_MENU_HELP = 32771;
inline constexpr int ID_MENU_ABOUT = 32773;

inline QString ControlName(int id) {
    return QString::number(id);
}

}  // namespace tarven
