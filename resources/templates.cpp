// The five dialog templates: every control with its kind, style, place in dialog units,
// font, colour index and template text.
#include "resources/templates.h"

#include <algorithm>
#include <array>

namespace resources {

namespace {

using pm::ControlTemplate;
using pm::DialogTemplate;
using pm::WindowClass;

// Contains WS_VISIBLE, so a control built on it shows as soon as its dialog does. WS_GROUP is left
// out and added only where a new group of controls starts.
constexpr ULONG CentredText = WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER;
constexpr ULONG ClockEntry = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOSCROLL | ES_MARGIN;
// Differs from ClockEntry only in centring its text, which suits the short numbers of the
// clock-setting dialog. ES_AUTOSCROLL lets a text wider than the box scroll instead of stopping
// the typing at its edge.
constexpr ULONG SetEntry = WS_VISIBLE | WS_TABSTOP | ES_CENTER | ES_AUTOSCROLL | ES_MARGIN;
// A button that must start hidden cannot use this, because WS_VISIBLE is part of it; ampmb
// therefore spells out its own style.
constexpr ULONG Push = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

// A format text holds up to 63 characters; the fields take as many, so a stored format
// shown and read back is never cut.
constexpr ULONG FormatLimit = 63;

// Presentation Manager font names are the point size, a dot and the face name. The templates keep
// only the pointer, which stays valid because string literals live as long as the program.
constexpr const char* WarpSans9 = "9.WarpSans";
constexpr const char* Helvetica9 = "9.Helvetica";
constexpr const char* Helvetica14 = "14.Helvetica";

// The notebook is the frame's one control and leaves an even margin inside the 258 by 119 dialog:
// 4 + 250 leaves 4 units on the right, and 2 + 115 leaves 2 at the top. Change both sizes
// together. As in all these tables, y counts upwards from the bottom edge.
constexpr std::array bigFrameControls{
    ControlTemplate{.kind = WindowClass::Notebook, .id = notebook, .symbol = "notebook",
                    .style = WS_GROUP | BKS_BACKPAGESBR | BKS_MAJORTABRIGHT,
                    .x = 4, .y = 2, .cx = 250, .cy = 115, .font = "8.Helvetica",
                    .foreground = CLR_NEUTRAL, .background = CLR_PALEGRAY},
};

// Lines with a symbol carry no text here and stay blank until code sets one; the lines numbered
// 804 to 806 and 808 have their final text in the table. The group box About3 covers y 28 to 63
// and so encloses 804 to 806, which lie between 29 and 58. Moving one of those lines means
// checking it against the box.
constexpr std::array aboutControls{
    ControlTemplate{.kind = WindowClass::Static, .id = About1, .symbol = "About1",
                    .style = CentredText | WS_GROUP, .x = 12, .y = 74, .cx = 213, .cy = 9,
                    .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::Static, .id = About2, .symbol = "About2",
                    .style = CentredText, .x = 36, .y = 64, .cx = 166, .cy = 10, .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::Static, .id = 804, .text = "A clock for the desktop",
                    .style = CentredText | WS_GROUP, .x = 38, .y = 49, .cx = 136, .cy = 9,
                    .font = Helvetica9, .foreground = CLR_NEUTRAL},
    ControlTemplate{.kind = WindowClass::Static, .id = 805, .text = "with time zones and summer time",
                    .style = CentredText, .x = 35, .y = 39, .cx = 142, .cy = 10, .font = Helvetica9,
                    .foreground = CLR_NEUTRAL},
    ControlTemplate{.kind = WindowClass::Static, .id = 806, .text = "in the language you choose",
                    .style = CentredText, .x = 34, .y = 29, .cx = 144, .cy = 10, .font = Helvetica9,
                    .foreground = CLR_NEUTRAL},
    ControlTemplate{.kind = WindowClass::Static, .id = About4, .symbol = "About4",
                    .style = CentredText | WS_GROUP, .x = 10, .y = 17, .cx = 214, .cy = 10,
                    .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::Static, .id = 808, .text = "Free to use, change and share",
                    .style = CentredText, .x = 21, .y = 8, .cx = 192, .cy = 9, .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::GroupBox, .id = About3, .symbol = "About3",
                    .style = WS_VISIBLE | SS_GROUPBOX, .x = 16, .y = 28, .cx = 193, .cy = 35,
                    .font = WarpSans9},
};

// Each row pairs a value on the left with the entry field for its format on the right: date at y
// 53 with dateformat at 54, time at 39 with timeformat at 40. Only the two format fields set a
// text limit; the language field keeps the default of ControlTemplate. Texts such as "Text" and
// "Entry" stay on screen until code replaces them.
constexpr std::array clockControls{
    ControlTemplate{.kind = WindowClass::Static, .id = clockdebug, .symbol = "clockdebug",
                    .text = "Text", .style = CentredText | WS_GROUP, .x = 6, .y = 66, .cx = 135,
                    .cy = 9, .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::Static, .id = format, .symbol = "format", .text = "Text",
                    .style = CentredText, .x = 157, .y = 66, .cx = 60, .cy = 9, .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::Static, .id = date, .symbol = "date", .text = "Text",
                    .style = CentredText, .x = 6, .y = 53, .cx = 122, .cy = 9, .font = Helvetica14},
    ControlTemplate{.kind = WindowClass::EntryField, .id = dateformat, .symbol = "dateformat",
                    .text = "Entry", .style = ClockEntry, .x = 145, .y = 54, .cx = 83, .cy = 7,
                    .font = WarpSans9, .textLimit = FormatLimit},
    ControlTemplate{.kind = WindowClass::Static, .id = time, .symbol = "time", .text = "Text",
                    .style = CentredText, .x = 6, .y = 39, .cx = 122, .cy = 8, .font = Helvetica14},
    ControlTemplate{.kind = WindowClass::EntryField, .id = timeformat, .symbol = "timeformat",
                    .text = "Entry", .style = ClockEntry, .x = 145, .y = 40, .cx = 83, .cy = 7,
                    .font = WarpSans9, .textLimit = FormatLimit},
    ControlTemplate{.kind = WindowClass::PushButton, .id = setclock, .symbol = "setclock",
                    .text = "Push", .style = Push, .x = 22, .y = 12, .cx = 70, .cy = 13,
                    .font = WarpSans9, .background = CLR_CYAN},
    ControlTemplate{.kind = WindowClass::Static, .id = langlabel, .symbol = "langlabel",
                    .text = "lingo", .style = CentredText, .x = 121, .y = 13, .cx = 60, .cy = 9,
                    .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::EntryField, .id = language, .symbol = "language",
                    .text = "Entry", .style = ClockEntry, .x = 184, .y = 14, .cx = 42, .cy = 7,
                    .font = WarpSans9},
};

// The id parameter has 16 bits, and an ordinary call would cut a larger constant without an error;
// the ids passed here, 1208 to 1213, fit.
constexpr ControlTemplate ZoneLine(USHORT id, const char* symbol, SHORT y, SHORT cy, LONG colour) {
  return ControlTemplate{.kind = WindowClass::Static, .id = id, .symbol = symbol, .text = "Text",
                         .style = CentredText, .x = 14, .y = y, .cx = 207, .cy = cy,
                         .font = WarpSans9, .foreground = colour};
}

// The label is right-aligned and ends at 14 + 58 = 72, three units before the entry field at 75,
// so the two read as one line. The field repeats the flags of ClockEntry instead of using it, so a
// change there does not reach it. The lines below must not overlap: YTZ, for example, ends at 48 +
// 9 = 57, under TZerror at 59.
constexpr std::array zoneControls{
    ControlTemplate{.kind = WindowClass::Static, .id = TZlabel, .symbol = "TZlabel", .text = "TZ = ",
                    .style = WS_VISIBLE | WS_GROUP | SS_TEXT | DT_RIGHT | DT_VCENTER, .x = 14,
                    .y = 69, .cx = 58, .cy = 10, .font = WarpSans9, .foreground = CLR_NEUTRAL},
    ControlTemplate{.kind = WindowClass::EntryField, .id = TZ, .symbol = "TZ",
                    .style = WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOSCROLL | ES_MARGIN, .x = 75,
                    .y = 71, .cx = 144, .cy = 8, .font = WarpSans9, .textLimit = 256},
    ZoneLine(TZerror, "TZerror", 59, 9, CLR_RED),
    ZoneLine(YTZ, "YTZ", 48, 9, CLR_NEUTRAL),
    ZoneLine(YouAreOn, "YouAreOn", 38, 8, CLR_NEUTRAL),
    ZoneLine(SummerStarts, "SummerStarts", 27, 9, CLR_NEUTRAL),
    ZoneLine(SummerEnds, "SummerEnds", 16, 9, CLR_NEUTRAL),
    ZoneLine(nextchange, "nextchange", 4, 9, CLR_NEUTRAL),
};

// A null symbol goes with the separators, which have no name in ids.h because no code addresses
// them.
constexpr ControlTemplate Label(USHORT id, const char* symbol, const char* text, SHORT x, SHORT y,
                                SHORT cx, SHORT cy) {
  return ControlTemplate{.kind = WindowClass::Static, .id = id, .symbol = symbol, .text = text,
                         .style = CentredText, .x = x, .y = y, .cx = cx, .cy = cy,
                         .font = WarpSans9};
}

// Gives no text, so the field is empty until InitDialog writes the current date and time into it.
constexpr ControlTemplate Field(USHORT id, const char* symbol, SHORT x, SHORT y, SHORT cx, SHORT cy) {
  return ControlTemplate{.kind = WindowClass::EntryField, .id = id, .symbol = symbol,
                         .style = SetEntry, .x = x, .y = y, .cx = cx, .cy = cy, .font = WarpSans9};
}

// Presentation Manager moves the focus with Tab in the order of this list, and ReadFields checks
// the number fields in the same order. The yyyy, mm and dd labels are overwritten when the dialog
// opens, since the date format decides which part each place holds. ampmb starts hidden and
// appears only in 12-hour style. WS_GROUP on h12 and not on h24 keeps both radio buttons in one
// group, so that choosing one clears the other; nothing with WS_GROUP may come between them.
constexpr std::array editControls{
    Label(EDlabel1, "EDlabel1", "yyyy", 18, 61, 26, 9),
    Label(EDlabel2, "EDlabel2", "mm", 52, 61, 26, 9),
    Label(EDlabel3, "EDlabel3", "dd", 86, 61, 26, 9),
    Field(EDval1, "EDval1", 19, 53, 24, 7),
    Label(1317, nullptr, "-", 44, 52, 8, 8),
    Field(EDval2, "EDval2", 53, 53, 24, 6),
    Label(1318, nullptr, "-", 78, 52, 8, 8),
    Field(EDval3, "EDval3", 87, 53, 24, 7),
    Label(EDlabel4, "EDlabel4", "HH", 18, 38, 26, 9),
    Field(EDvalHH, "EDvalHH", 19, 30, 24, 7),
    Label(EDlabel5, "EDlabel5", "MM", 52, 37, 26, 9),
    Label(1315, nullptr, ":", 44, 29, 8, 8),
    Field(EDvalMM, "EDvalMM", 53, 30, 24, 7),
    Label(EDlabel6, "EDlabel6", "SS", 86, 37, 26, 9),
    Label(1316, nullptr, ":", 78, 29, 8, 8),
    Field(EDvalSS, "EDvalSS", 87, 30, 24, 7),
    ControlTemplate{.kind = WindowClass::PushButton, .id = ampmb, .symbol = "ampmb", .text = "AM",
                    .style = WS_TABSTOP | BS_PUSHBUTTON, .x = 114, .y = 29, .cx = 15, .cy = 9,
                    .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::RadioButton, .id = h12, .symbol = "h12", .text = "12h",
                    .style = WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON, .x = 136,
                    .y = 36, .cx = 22, .cy = 9, .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::RadioButton, .id = h24, .symbol = "h24", .text = "24h",
                    .style = WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON, .x = 136, .y = 27,
                    .cx = 22, .cy = 9, .font = WarpSans9},
    ControlTemplate{.kind = WindowClass::PushButton, .id = EditOK, .symbol = "EditOK",
                    .style = Push | BS_DEFAULT,
                    .x = 16, .y = 8, .cx = 44, .cy = 13, .font = WarpSans9,
                    .background = CLR_PALEGRAY},
    ControlTemplate{.kind = WindowClass::PushButton, .id = EditCancel, .symbol = "EditCancel",
                    .style = Push, .x = 86, .y = 9, .cx = 44, .cy = 13, .font = WarpSans9},
};

// The pages and the main window stay hidden until the notebook or the modal loop shows them.
constexpr std::array dialogs{
    DialogTemplate{.id = BigFrame, .symbol = "BigFrame", .text = "Velmora",
                   .style = WS_CLIPSIBLINGS | WS_SAVEBITS,
                   .frameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MAXBUTTON | FCF_SIZEBORDER,
                   .x = 211, .y = 14, .cx = 258, .cy = 119, .controls = bigFrameControls},
    DialogTemplate{.id = AboutPage, .symbol = "AboutPage", .x = 176, .y = 46, .cx = 236, .cy = 87,
                   .controls = aboutControls},
    DialogTemplate{.id = ClockPage, .symbol = "ClockPage", .x = 160, .y = 103, .cx = 236,
                   .cy = 87, .controls = clockControls},
    DialogTemplate{.id = ZonePage, .symbol = "ZonePage",
                   .style = WS_CLIPSIBLINGS | WS_SAVEBITS | WS_SYNCPAINT, .cx = 236, .cy = 87,
                   .controls = zoneControls},
    DialogTemplate{.id = EditDlg, .symbol = "EditDlg", .text = "Setting the clock",
                   .frameFlags = FCF_DLGBORDER | FCF_TITLEBAR, .x = 120, .y = 60, .cx = 165,
                   .cy = 79, .controls = editControls},
};

}  // namespace

// A linear search is enough for five entries. The ids must be unique, because the first match wins
// and a second dialog with the same id could never be found.
const pm::DialogTemplate* FindDialogTemplate(ULONG id) {
  auto it = std::find_if(dialogs.begin(), dialogs.end(),
                         [id](const DialogTemplate& d) { return d.id == id; });
  // The result points into the constant table, so it stays valid for the whole run and the caller
  // must not free it.
  return it == dialogs.end() ? nullptr : &*it;
}

// The span views the same table without copying it, in the order in which the dialogs are listed
// there.
std::span<const pm::DialogTemplate> DialogTemplates() { return dialogs; }

}  // namespace resources
