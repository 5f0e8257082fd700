// The window system (PMWIN) as Velmora's modules call it: windows and their procedures,
// send and post, the message queue, timers, dialogs from templates, controls, the notebook,
// presentation parameters, the switch list, alarm and message box.
//
// Coordinates are pixels with the origin at the bottom left of the parent window. Texts are
// UTF-8 bytes; a text copied into a fixed buffer is cut back to a whole character.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dos/os2def.h"

using HAB = ULONG;
using HMQ = ULONG;
using HSWITCH = ULONG;
using HPOINTER = ULONG;
using HPROGRAM = ULONG;
using BOOL = bool;

using MPARAM = void*;
using MRESULT = void*;
using PFNWP = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

inline constexpr ULONG NULLHANDLE = 0;
inline constexpr HWND HWND_DESKTOP = 1;
inline constexpr HWND HWND_OBJECT = 2;
inline constexpr HWND HWND_TOP = 3;
inline constexpr HWND HWND_BOTTOM = 4;

// ---- Message parameters ------------------------------------------------------------------
inline MPARAM MPFROMLONG(ULONG l) { return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(l)); }
inline MPARAM MPFROMSHORT(USHORT s) { return MPFROMLONG(s); }
inline MPARAM MPFROM2SHORT(USHORT low, USHORT high) {
  return MPFROMLONG(static_cast<ULONG>(low) | (static_cast<ULONG>(high) << 16));
}
inline MPARAM MPFROMHWND(HWND hwnd) { return MPFROMLONG(hwnd); }
inline MPARAM MPFROMP(const void* p) { return const_cast<void*>(p); }
inline ULONG LONGFROMMP(MPARAM mp) {
  return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(mp));
}
inline USHORT SHORT1FROMMP(MPARAM mp) { return static_cast<USHORT>(LONGFROMMP(mp) & 0xFFFF); }
inline USHORT SHORT2FROMMP(MPARAM mp) { return static_cast<USHORT>(LONGFROMMP(mp) >> 16); }
inline HWND HWNDFROMMP(MPARAM mp) { return LONGFROMMP(mp); }
inline void* PVOIDFROMMP(MPARAM mp) { return mp; }

inline MRESULT MRFROMLONG(ULONG l) { return MPFROMLONG(l); }
inline MRESULT MRFROMSHORT(USHORT s) { return MPFROMLONG(s); }
inline MRESULT MRFROM2SHORT(USHORT low, USHORT high) { return MPFROM2SHORT(low, high); }
inline MRESULT MRFROMP(const void* p) { return const_cast<void*>(p); }
inline ULONG LONGFROMMR(MRESULT mr) { return LONGFROMMP(mr); }
inline USHORT SHORT1FROMMR(MRESULT mr) { return SHORT1FROMMP(mr); }
inline USHORT SHORT2FROMMR(MRESULT mr) { return SHORT2FROMMP(mr); }
inline void* PVOIDFROMMR(MRESULT mr) { return mr; }

// ---- Records -------------------------------------------------------------------------------
struct POINTL {
  LONG x = 0;
  LONG y = 0;
};

struct RECTL {
  LONG xLeft = 0;
  LONG yBottom = 0;
  LONG xRight = 0;
  LONG yTop = 0;
};

struct QMSG {
  HWND hwnd = 0;
  ULONG msg = 0;
  MPARAM mp1 = nullptr;
  MPARAM mp2 = nullptr;
  ULONG time = 0;  // milliseconds of the time source's monotonic clock
  POINTL ptl;
  ULONG reserved = 0;
};

// A window's position, size and state; `fl` holds SWP_ flags.
struct SWP {
  ULONG fl = 0;
  LONG cy = 0;
  LONG cx = 0;
  LONG y = 0;
  LONG x = 0;
  HWND hwndInsertBehind = 0;
  HWND hwnd = 0;
  ULONG ulReserved1 = 0;
  ULONG ulReserved2 = 0;
};

inline constexpr std::size_t MAXNAMEL = 60;
// One entry of the switch list (the desktop's list of running programs).
struct SWCNTRL {
  HWND hwnd = 0;
  HWND hwndIcon = 0;
  HPROGRAM hprog = 0;
  PID idProcess = 0;
  ULONG idSession = 0;
  ULONG uchVisibility = 0;
  ULONG fbJump = 0;
  char szSwtitle[MAXNAMEL + 4] = {};
  ULONG bProgType = 0;
};
inline constexpr ULONG SWL_INVISIBLE = 1;
inline constexpr ULONG SWL_GRAYED = 2;
inline constexpr ULONG SWL_VISIBLE = 4;
inline constexpr ULONG SWL_NOTJUMPABLE = 1;
inline constexpr ULONG SWL_JUMPABLE = 2;

// ---- Messages ------------------------------------------------------------------------------
inline constexpr ULONG WM_NULL = 0x0000;
inline constexpr ULONG WM_CREATE = 0x0001;
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_ENABLE = 0x0004;     // mp1: new state
inline constexpr ULONG WM_SHOW = 0x0005;       // mp1: new state
inline constexpr ULONG WM_MOVE = 0x0006;
inline constexpr ULONG WM_SIZE = 0x0007;       // mp1: old (cx, cy), mp2: new (cx, cy)
inline constexpr ULONG WM_ACTIVATE = 0x000D;   // mp1: active, mp2: the window
inline constexpr ULONG WM_SETFOCUS = 0x000F;   // mp1: the other window, mp2: gaining focus
inline constexpr ULONG WM_COMMAND = 0x0020;    // mp1: command id (low 16), mp2: CMDSRC_, pointer
inline constexpr ULONG WM_PRESPARAMCHANGED = 0x0022;  // mp1: parameter id
inline constexpr ULONG WM_TIMER = 0x0024;      // mp1: timer id
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_QUIT = 0x002A;
inline constexpr ULONG WM_CONTROL = 0x0030;    // mp1: (control id, notification code), mp2: control
inline constexpr ULONG WM_INITDLG = 0x003B;    // mp1: focus window, mp2: creation data
inline constexpr ULONG WM_MOUSEMOVE = 0x0070;  // mouse messages: mp1 (x, y) in the window
inline constexpr ULONG WM_BUTTON1DOWN = 0x0071;
inline constexpr ULONG WM_BUTTON1UP = 0x0072;
inline constexpr ULONG WM_BUTTON1DBLCLK = 0x0073;
inline constexpr ULONG WM_BUTTON2DOWN = 0x0074;
inline constexpr ULONG WM_BUTTON2UP = 0x0075;
inline constexpr ULONG WM_BUTTON2DBLCLK = 0x0076;
inline constexpr ULONG WM_BUTTON3DOWN = 0x0077;
inline constexpr ULONG WM_BUTTON3UP = 0x0078;
inline constexpr ULONG WM_CONTEXTMENU = 0x0404;
inline constexpr ULONG DM_DRAGLEAVE = 0x032D;
inline constexpr ULONG DM_DRAGOVER = 0x032E;
inline constexpr ULONG DM_DROP = 0x032F;
inline constexpr ULONG WM_USER = 0x1000;  // 4096: the first message a program may define

inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;
inline constexpr USHORT CMDSRC_ACCELERATOR = 3;
inline constexpr USHORT CMDSRC_OTHER = 0;

inline constexpr ULONG DID_OK = 1;
inline constexpr ULONG DID_CANCEL = 2;
inline constexpr ULONG DID_ERROR = 0xFFFF;

// ---- Window styles ---------------------------------------------------------------------------
inline constexpr ULONG WS_VISIBLE = 0x80000000;
inline constexpr ULONG WS_DISABLED = 0x40000000;
inline constexpr ULONG WS_CLIPCHILDREN = 0x20000000;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
inline constexpr ULONG WS_PARENTCLIP = 0x08000000;
inline constexpr ULONG WS_SAVEBITS = 0x04000000;
inline constexpr ULONG WS_SYNCPAINT = 0x02000000;
inline constexpr ULONG WS_MINIMIZED = 0x01000000;
inline constexpr ULONG WS_MAXIMIZED = 0x00800000;
inline constexpr ULONG WS_ANIMATE = 0x00400000;
inline constexpr ULONG WS_GROUP = 0x00010000;
inline constexpr ULONG WS_TABSTOP = 0x00020000;
inline constexpr ULONG WS_MULTISELECT = 0x00040000;

// Frame creation flags of a dialog template (title bar, system menu, borders...).
inline constexpr ULONG FCF_TITLEBAR = 0x00000001;
inline constexpr ULONG FCF_SYSMENU = 0x00000002;
inline constexpr ULONG FCF_MENU = 0x00000004;
inline constexpr ULONG FCF_SIZEBORDER = 0x00000008;
inline constexpr ULONG FCF_MINBUTTON = 0x00000010;
inline constexpr ULONG FCF_MAXBUTTON = 0x00000020;
inline constexpr ULONG FCF_MINMAX = FCF_MINBUTTON | FCF_MAXBUTTON;
inline constexpr ULONG FCF_BORDER = 0x00000200;
inline constexpr ULONG FCF_DLGBORDER = 0x00000100;
inline constexpr ULONG FCF_TASKLIST = 0x00000800;
inline constexpr ULONG FCF_NOMOVEWITHOWNER = 0x00004000;

// Static texts and group boxes.
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG SS_GROUPBOX = 0x0002;
inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_CENTER = 0x0100;
inline constexpr ULONG DT_RIGHT = 0x0200;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG DT_VCENTER = 0x0400;
inline constexpr ULONG DT_BOTTOM = 0x0800;
inline constexpr ULONG DT_MNEMONIC = 0x2000;
inline constexpr ULONG DT_WORDBREAK = 0x4000;

// Entry fields.
inline constexpr ULONG ES_LEFT = 0x0000;
inline constexpr ULONG ES_CENTER = 0x0001;
inline constexpr ULONG ES_RIGHT = 0x0002;
inline constexpr ULONG ES_AUTOSCROLL = 0x0004;
inline constexpr ULONG ES_MARGIN = 0x0008;
inline constexpr ULONG ES_AUTOTAB = 0x0010;
inline constexpr ULONG ES_READONLY = 0x0020;
inline constexpr ULONG ES_UNREADABLE = 0x0080;
// Bytes an entry field takes when its template gives no limit.
inline constexpr ULONG EF_DEFAULTTEXTLIMIT = 32;

// Buttons.
inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_CHECKBOX = 0x0001;
inline constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
inline constexpr ULONG BS_RADIOBUTTON = 0x0003;
inline constexpr ULONG BS_AUTORADIOBUTTON = 0x0004;
inline constexpr ULONG BS_PRIMARYSTYLES = 0x000F;
inline constexpr ULONG BS_DEFAULT = 0x0400;
inline constexpr ULONG BS_NOPOINTERFOCUS = 0x0800;

// Notebook styles: the low 16 bits of the notebook's QWL_STYLE.
inline constexpr ULONG BKS_BACKPAGESBR = 0x0001;
inline constexpr ULONG BKS_BACKPAGESBL = 0x0002;
inline constexpr ULONG BKS_BACKPAGESTR = 0x0004;
inline constexpr ULONG BKS_BACKPAGESTL = 0x0008;
inline constexpr ULONG BKS_MAJORTABRIGHT = 0x0010;
inline constexpr ULONG BKS_MAJORTABLEFT = 0x0020;
inline constexpr ULONG BKS_MAJORTABTOP = 0x0040;
inline constexpr ULONG BKS_MAJORTABBOTTOM = 0x0080;
inline constexpr ULONG BKS_SQUARETABS = 0x0000;
inline constexpr ULONG BKS_ROUNDEDTABS = 0x0100;
inline constexpr ULONG BKS_POLYGONTABS = 0x0200;
inline constexpr ULONG BKS_SOLIDBIND = 0x0000;
inline constexpr ULONG BKS_SPIRALBIND = 0x0400;
inline constexpr ULONG BKS_TABBEDDIALOG = 0x0800;
inline constexpr ULONG BKS_STATUSTEXTLEFT = 0x0000;
inline constexpr ULONG BKS_STATUSTEXTRIGHT = 0x1000;
inline constexpr ULONG BKS_STATUSTEXTCENTER = 0x2000;
inline constexpr ULONG BKS_TABTEXTLEFT = 0x0000;
inline constexpr ULONG BKS_TABTEXTRIGHT = 0x4000;
inline constexpr ULONG BKS_TABTEXTCENTER = 0x8000;

// ---- Control messages and notifications ----------------------------------------------------
inline constexpr ULONG BM_CLICK = 0x0120;            // as if the user pressed the button
inline constexpr ULONG BM_QUERYCHECKINDEX = 0x0121;  // index of the checked radio button in its group, or -1
inline constexpr ULONG BM_QUERYHILITE = 0x0122;
inline constexpr ULONG BM_SETHILITE = 0x0123;
inline constexpr ULONG BM_QUERYCHECK = 0x0124;       // gives 0, 1 or 2
inline constexpr ULONG BM_SETCHECK = 0x0125;         // mp1: new state; gives the previous one
inline constexpr ULONG BM_SETDEFAULT = 0x0126;
inline constexpr USHORT BN_CLICKED = 1;
inline constexpr USHORT BN_DBLCLICKED = 2;

inline constexpr ULONG EM_QUERYCHANGED = 0x0140;
inline constexpr ULONG EM_SETTEXTLIMIT = 0x0143;     // mp1: bytes
inline constexpr ULONG EM_QUERYREADONLY = 0x014E;
inline constexpr ULONG EM_SETREADONLY = 0x014F;
inline constexpr USHORT EN_SETFOCUS = 1;
inline constexpr USHORT EN_KILLFOCUS = 2;
inline constexpr USHORT EN_CHANGE = 4;

// Notebook: pages are inserted, get a tab text and a page window, and one of them is on top.
inline constexpr ULONG BKM_CALCPAGERECT = 0x0353;
inline constexpr ULONG BKM_DELETEPAGE = 0x0354;      // mp1: page id, mp2: BKA_SINGLE or BKA_ALL
inline constexpr ULONG BKM_INSERTPAGE = 0x0355;      // mp1: reference page, mp2: (style, order); gives the page id
inline constexpr ULONG BKM_QUERYPAGECOUNT = 0x0357;
inline constexpr ULONG BKM_QUERYPAGEID = 0x0358;     // mp1: reference page, mp2: BKA_TOP, BKA_FIRST ...
inline constexpr ULONG BKM_QUERYPAGEWINDOWHWND = 0x035B;  // mp1: page id
inline constexpr ULONG BKM_QUERYTABTEXT = 0x035F;    // mp1: page id, mp2: BOOKTEXT*
inline constexpr ULONG BKM_SETDIMENSIONS = 0x0362;   // mp1: (width, height), mp2: BKA_MAJORTAB ...
inline constexpr ULONG BKM_SETPAGEWINDOWHWND = 0x0366;  // mp1: page id, mp2: window
inline constexpr ULONG BKM_SETTABTEXT = 0x0369;      // mp1: page id, mp2: text
inline constexpr ULONG BKM_TURNTOPAGE = 0x036A;      // mp1: page id
inline constexpr ULONG BKM_SETNOTEBOOKCOLORS = 0x036B;  // mp1: RGB colour, mp2: BKA_BACKGROUND... part
inline constexpr ULONG BKM_QUERYDIMENSIONS = 0x036C;  // mp1: BKA_MAJORTAB ...; gives (width, height)
inline constexpr USHORT BKN_PAGESELECTED = 130;      // sent to the owner when the top page changes

// Insertion order (BKM_INSERTPAGE) and query order (BKM_QUERYPAGEID).
inline constexpr ULONG BKA_LAST = 0x0002;
inline constexpr ULONG BKA_FIRST = 0x0004;
inline constexpr ULONG BKA_NEXT = 0x0008;
inline constexpr ULONG BKA_PREV = 0x0010;
inline constexpr ULONG BKA_TOP = 0x0020;
// Page styles.
inline constexpr ULONG BKA_MAJOR = 0x0040;
inline constexpr ULONG BKA_MINOR = 0x0080;
inline constexpr ULONG BKA_AUTOPAGESIZE = 0x0100;
inline constexpr ULONG BKA_STATUSTEXTON = 0x0001;
// Deletion.
inline constexpr ULONG BKA_SINGLE = 0x0001;
inline constexpr ULONG BKA_ALL = 0x0002;
// Dimensions.
inline constexpr ULONG BKA_MAJORTAB = 1;
inline constexpr ULONG BKA_MINORTAB = 2;
inline constexpr ULONG BKA_PAGEBUTTON = 3;
// Colours.
inline constexpr ULONG BKA_BACKGROUNDPAGECOLORINDEX = 1;
inline constexpr ULONG BKA_BACKGROUNDPAGECOLOR = 2;
inline constexpr ULONG BKA_BACKGROUNDMAJORCOLORINDEX = 3;
inline constexpr ULONG BKA_BACKGROUNDMAJORCOLOR = 4;
inline constexpr ULONG BKA_BACKGROUNDMINORCOLORINDEX = 5;
inline constexpr ULONG BKA_BACKGROUNDMINORCOLOR = 6;
inline constexpr ULONG BKA_FOREGROUNDMAJORCOLORINDEX = 7;
inline constexpr ULONG BKA_FOREGROUNDMAJORCOLOR = 8;
inline constexpr ULONG BKA_FOREGROUNDMINORCOLORINDEX = 9;
inline constexpr ULONG BKA_FOREGROUNDMINORCOLOR = 10;

// mp2 of WM_CONTROL / BKN_PAGESELECTED.
struct PAGESELECTNOTIFY {
  HWND hwndBook = 0;
  ULONG ulPageIdCur = 0;
  ULONG ulPageIdNew = 0;
};

// Buffer for BKM_QUERYTABTEXT.
struct BOOKTEXT {
  char* pString = nullptr;
  ULONG textLen = 0;  // capacity in bytes, NUL included
};

// ---- Presentation parameters -------------------------------------------------------------
inline constexpr ULONG PP_FOREGROUNDCOLOR = 1;       // RGB, 4 bytes
inline constexpr ULONG PP_FOREGROUNDCOLORINDEX = 2;  // colour index (CLR_), 4 bytes
inline constexpr ULONG PP_BACKGROUNDCOLOR = 3;
inline constexpr ULONG PP_BACKGROUNDCOLORINDEX = 4;
inline constexpr ULONG PP_FONTNAMESIZE = 15;         // text "size.Face[.attribute]", as "8.Helv"

// WinQueryPresParam flags. With none the window's own value alone is read.
inline constexpr ULONG QPF_NOINHERIT = 0x0001;
inline constexpr ULONG QPF_ID1COLORINDEX = 0x0002;  // an id1 found as an index is given as RGB
inline constexpr ULONG QPF_ID2COLORINDEX = 0x0004;
inline constexpr ULONG QPF_INHERIT = 0x0100;        // look at the parents when the window has none

// Colour indexes.
inline constexpr LONG CLR_WHITE = -2;
inline constexpr LONG CLR_BLACK = -1;
inline constexpr LONG CLR_BACKGROUND = 0;
inline constexpr LONG CLR_BLUE = 1;
inline constexpr LONG CLR_RED = 2;
inline constexpr LONG CLR_PINK = 3;
inline constexpr LONG CLR_GREEN = 4;
inline constexpr LONG CLR_CYAN = 5;
inline constexpr LONG CLR_YELLOW = 6;
inline constexpr LONG CLR_NEUTRAL = 7;
inline constexpr LONG CLR_DARKGRAY = 8;
inline constexpr LONG CLR_DARKBLUE = 9;
inline constexpr LONG CLR_DARKRED = 10;
inline constexpr LONG CLR_DARKPINK = 11;
inline constexpr LONG CLR_DARKGREEN = 12;
inline constexpr LONG CLR_DARKCYAN = 13;
inline constexpr LONG CLR_BROWN = 14;
inline constexpr LONG CLR_PALEGRAY = 15;

// ---- Window queries ------------------------------------------------------------------------
inline constexpr LONG QW_NEXT = 0;
inline constexpr LONG QW_PREV = 1;
inline constexpr LONG QW_TOP = 2;
inline constexpr LONG QW_BOTTOM = 3;
inline constexpr LONG QW_OWNER = 4;
inline constexpr LONG QW_PARENT = 5;

// Window words: indexes from 0 are the program's own slots; negative ones are the system's.
inline constexpr LONG QWL_USER = 0;
inline constexpr LONG QWL_STYLE = -2;
inline constexpr LONG QWS_ID = -1;
inline constexpr LONG QWS_XRESTORE = -4;  // position and size a maximised window returns to
inline constexpr LONG QWS_YRESTORE = -6;
inline constexpr LONG QWS_CXRESTORE = -8;
inline constexpr LONG QWS_CYRESTORE = -10;

inline constexpr ULONG SWP_SIZE = 0x0001;
inline constexpr ULONG SWP_MOVE = 0x0002;
inline constexpr ULONG SWP_ZORDER = 0x0004;
inline constexpr ULONG SWP_SHOW = 0x0008;
inline constexpr ULONG SWP_HIDE = 0x0010;
inline constexpr ULONG SWP_NOREDRAW = 0x0020;
inline constexpr ULONG SWP_NOADJUST = 0x0040;
inline constexpr ULONG SWP_ACTIVATE = 0x0080;
inline constexpr ULONG SWP_DEACTIVATE = 0x0100;
inline constexpr ULONG SWP_MINIMIZE = 0x0400;
inline constexpr ULONG SWP_MAXIMIZE = 0x0800;
inline constexpr ULONG SWP_RESTORE = 0x1000;

inline constexpr LONG SV_CXSCREEN = 20;
inline constexpr LONG SV_CYSCREEN = 21;

inline constexpr ULONG PM_NOREMOVE = 0x0000;
inline constexpr ULONG PM_REMOVE = 0x0001;

// ---- Message boxes and alarms --------------------------------------------------------------
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_OKCANCEL = 0x0001;
inline constexpr ULONG MB_RETRYCANCEL = 0x0002;
inline constexpr ULONG MB_ABORTRETRYIGNORE = 0x0003;
inline constexpr ULONG MB_YESNO = 0x0004;
inline constexpr ULONG MB_YESNOCANCEL = 0x0005;
inline constexpr ULONG MB_CANCEL = 0x0006;
inline constexpr ULONG MB_ENTER = 0x0007;
inline constexpr ULONG MB_ENTERCANCEL = 0x0008;
inline constexpr ULONG MB_BUTTONS = 0x000F;  // mask of the button choices above
inline constexpr ULONG MB_NOICON = 0x0000;
inline constexpr ULONG MB_ICONQUESTION = 0x0010;
inline constexpr ULONG MB_ICONEXCLAMATION = 0x0020;
inline constexpr ULONG MB_ICONASTERISK = 0x0030;
inline constexpr ULONG MB_ICONHAND = 0x0040;  // critical error
inline constexpr ULONG MB_ICONS = 0x00F0;     // mask of the icons
inline constexpr ULONG MB_QUERY = MB_ICONQUESTION;
inline constexpr ULONG MB_WARNING = MB_ICONEXCLAMATION;
inline constexpr ULONG MB_INFORMATION = MB_ICONASTERISK;
inline constexpr ULONG MB_CRITICAL = MB_ICONHAND;
inline constexpr ULONG MB_ERROR = MB_ICONHAND;
inline constexpr ULONG MB_DEFBUTTON1 = 0x0000;
inline constexpr ULONG MB_DEFBUTTON2 = 0x0100;
inline constexpr ULONG MB_DEFBUTTON3 = 0x0200;
inline constexpr ULONG MB_APPLMODAL = 0x0000;
inline constexpr ULONG MB_SYSTEMMODAL = 0x1000;
inline constexpr ULONG MB_HELP = 0x2000;
inline constexpr ULONG MB_MOVEABLE = 0x4000;

inline constexpr ULONG MBID_OK = 1;
inline constexpr ULONG MBID_CANCEL = 2;
inline constexpr ULONG MBID_ABORT = 3;
inline constexpr ULONG MBID_RETRY = 4;
inline constexpr ULONG MBID_IGNORE = 5;
inline constexpr ULONG MBID_YES = 6;
inline constexpr ULONG MBID_NO = 7;
inline constexpr ULONG MBID_HELP = 8;
inline constexpr ULONG MBID_ENTER = 9;
inline constexpr ULONG MBID_ERROR = 0xFFFF;

inline constexpr ULONG WA_WARNING = 0;
inline constexpr ULONG WA_NOTE = 1;
inline constexpr ULONG WA_ERROR = 2;

// ---- Anchor block and message queue ----------------------------------------------------------
// Gives a non-zero anchor block. WinTerminate destroys every window, timer and queue.
HAB WinInitialize(ULONG options);
bool WinTerminate(HAB hab);
// cmsg 0 asks for the default queue size; the queue grows as needed.
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
bool WinDestroyMsgQueue(HMQ hmq);
HAB WinQueryAnchorBlock(HWND hwnd);

// Posted messages first, in order; then one WM_TIMER per due timer; otherwise the process
// sleeps in the display driver until input arrives or the next timer is due. A filter
// window takes its messages and its descendants'; first = last = 0 takes every message.
// Gives false when the message taken is WM_QUIT.
bool WinGetMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
// As WinGetMsg without waiting; false when nothing is there.
bool WinPeekMsg(HAB hab, QMSG* pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
MRESULT WinDispatchMsg(HAB hab, const QMSG* pqmsg);
// hwnd 0 posts to the queue itself (WM_QUIT is taken from there whatever its window).
bool WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
bool WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
// Calls the window's procedure now; 0 for a window that does not exist.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Dialogs -------------------------------------------------------------------------------
// Builds dialog idDlg from the program's templates (hmod NULLHANDLE), converts dialog units
// to pixels with the system font, then sends WM_INITDLG (mp2 = pCreateParams): the dialog
// is complete when it arrives. Gives 0 for an unknown template.
HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                void* pCreateParams);
// Shows the dialog and runs a nested message loop until WinDismissDlg, blocking input to
// the dialog's owner meanwhile. Taking WM_QUIT ends it too: the quit is posted again for
// the outer loop. Gives the dismissal result (DID_ERROR for a window that is not a dialog).
ULONG WinProcessDlg(HWND hwndDlg);
// Loads, processes and destroys in one call.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                void* pCreateParams);
// Ends WinProcessDlg with `result` and hides the dialog.
bool WinDismissDlg(HWND hwndDlg, ULONG result);
// Default dialog processing: WM_CLOSE dismisses with DID_CANCEL, WM_COMMAND of DID_OK or
// DID_CANCEL dismisses with that id; anything else as WinDefWindowProc.
MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- Windows -------------------------------------------------------------------------------
// Sends WM_DESTROY to the window and then to its descendants; stops their timers.
bool WinDestroyWindow(HWND hwnd);
bool WinIsWindow(HAB hab, HWND hwnd);
// The child of hwndParent with that id, or 0.
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
// Gives the previous procedure; messages the new one passes to it are handled as before.
PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);
bool WinSetWindowPtr(HWND hwnd, LONG index, void* p);
void* WinQueryWindowPtr(HWND hwnd, LONG index);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
bool WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
bool WinQueryWindowPos(HWND hwnd, SWP* pswp);
// Applies what `fl` names (SWP_MOVE, SWP_SIZE, SWP_SHOW, SWP_HIDE, SWP_MAXIMIZE, SWP_RESTORE,
// SWP_MINIMIZE, SWP_ZORDER behind hwndInsertBehind); sends WM_MOVE and WM_SIZE on change.
bool WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
// (0, 0) to (cx, cy).
bool WinQueryWindowRect(HWND hwnd, RECTL* prcl);
bool WinShowWindow(HWND hwnd, bool fShow);
// The window and all its parents shown.
bool WinIsWindowVisible(HWND hwnd);
bool WinEnableWindow(HWND hwnd, bool fEnable);
bool WinIsWindowEnabled(HWND hwnd);
// hwndDesktop is HWND_DESKTOP. Sends WM_SETFOCUS to the window losing and the one gaining
// the focus (entry fields also tell their owner EN_KILLFOCUS / EN_SETFOCUS).
bool WinSetFocus(HWND hwndDesktop, HWND hwnd);
HWND WinQueryFocus(HWND hwndDesktop);
LONG WinQuerySysValue(HWND hwndDesktop, LONG index);

// ---- Texts ---------------------------------------------------------------------------------
// An entry field's text is cut to its text limit; any change of it sends WM_CONTROL /
// EN_CHANGE to the field's owner.
bool WinSetWindowText(HWND hwnd, const char* text);
// Writes at most cchBufferMax - 1 bytes, cut back to a whole character, and a NUL; gives the
// bytes written before the NUL.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, char* pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);
bool WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char* text);
ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char* pchBuffer);
// Decimal, signed or not as fSigned says.
bool WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue, bool fSigned);
// False when the field holds no number or one that does not fit 16 bits (0..65535 unsigned,
// -32768..32767 signed); *psResult is then unchanged. An unsigned value is stored bit for bit.
bool WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, SHORT* psResult, bool fSigned);
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

inline bool WinCheckButton(HWND hwndDlg, ULONG id, USHORT state) {
  return LONGFROMMR(WinSendDlgItemMsg(hwndDlg, id, BM_SETCHECK, MPFROMSHORT(state), nullptr)) != 0;
}
inline USHORT WinQueryButtonCheckstate(HWND hwndDlg, ULONG id) {
  return SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, id, BM_QUERYCHECK, nullptr, nullptr));
}

// ---- Presentation parameters ----------------------------------------------------------------
// Stores the value and sends WM_PRESPARAMCHANGED (mp1 = id) to the window. A text value is
// kept up to and including its NUL within cbParam.
bool WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, const void* pbParam);
// Copies the first of id1, id2 found (flags 0: the window's own values only; QPF_INHERIT:
// the parents' too) into pbBuf; gives the bytes copied (0 when none was found) and the id
// in *pulId when given.
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, ULONG* pulId, ULONG cbBuf, void* pbBuf,
                        ULONG fs);
bool WinRemovePresParam(HWND hwnd, ULONG id);

// ---- Timers ----------------------------------------------------------------------------------
// Period in milliseconds of the time source's monotonic clock. A due timer gives one WM_TIMER
// (mp1 = id) however late it is taken, and the next one a whole period later: never a backlog.
// Starting an existing (window, id) restarts it. Gives the id, 0 on failure.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
bool WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

// ---- Switch list, process, alarm, message box -----------------------------------------------
HSWITCH WinCreateSwitchEntry(HAB hab, const SWCNTRL* pswctl);
bool WinRemoveSwitchEntry(HSWITCH hsw);
bool WinQueryWindowProcess(HWND hwnd, PID* ppid, TID* ptid);
bool WinAlarm(HWND hwndDesktop, ULONG rgfType);
// Waits until the user dismisses the box; gives the MBID_ of the button chosen.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, const char* pszText, const char* pszCaption,
                    ULONG idWindow, ULONG flStyle);
