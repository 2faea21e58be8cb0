// The window's resource identifiers and texts: dialogs, strings, controls, icons, timer.
#pragma once

namespace pelliton {

// Dialogs.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN_DIALOG = 102;

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDS_SOCKETS_INIT_FAILED = 103;
inline constexpr const char* kAboutMenuText = "&About Quorrel...";
inline constexpr const char* kSocketsInitFailedText = "Windows sockets initialization failed.";

// Icons (":/icons/<id>.svg" in the resource file).
inline constexpr int IDR_MAINFRAME = 128;  // the program: a globe with a check mark
inline constexpr int IDI_LINK = 131;       // one end of the link: a small computer

// Commands of the window menu.
inline constexpr int IDM_ABOUTBOX = 0x0010;
inline constexpr int SC_CLOSE = 0xF060;

// Controls.
inline constexpr int IDC_STATIC = -1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDC_ABOUT = 3;
inline constexpr int IDC_HOST = 1001;
inline constexpr int IDC_TROUBLESHOOT = 1003;
inline constexpr int IDC_LINK_LEFT = 1004;
inline constexpr int IDC_LINK_RIGHT = 1005;
inline constexpr int IDC_OUTPUT = 1009;
inline constexpr int IDC_SHOW_CONFIG = 1010;
inline constexpr int IDC_ASK_EXPERT = 1011;
inline constexpr int IDC_DOWNLOAD_TEST = 1012;
inline constexpr int IDC_UPLOAD_TEST = 1013;

// The activity marker's timer.
inline constexpr int ANIMATION_TIMER_ID = 4097;
inline constexpr int ANIMATION_INTERVAL_MS = 100;

// What the combo box calls return when nothing matches.
inline constexpr int CB_ERR = -1;

}  // namespace pelliton
