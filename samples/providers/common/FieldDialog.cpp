/*
 * Builds a dialog template in memory from a list of fields, runs it modally and hands back the
 * edited values. EditFields lays out the controls, TTemplate encodes them, and FieldProc handles
 * the messages with a TDialogState that lives on EditFields' stack. After a change, ShowVerdict
 * passes a copy of the shown values to the judge and updates the problem, the preview and the OK
 * button. The caller's fields are overwritten only when OK is accepted.
 */
#include "samples/providers/common/FieldDialog.h"

#include "samples/providers/common/SampleSupport.h"

#include <windows.h>

#include <cstdint>

namespace samples {
namespace {

constexpr short DialogWidth = 260, LabelWidth = 80, RowHeight = 18, PreviewLines = 4;

// The words of a DLGTEMPLATE and its DLGITEMTEMPLATEs, aligned as the dialog manager expects.
class TTemplate {
  public:
    // Must come first and be followed by exactly `items` calls of Item, as the dialog manager
    // reads that many.
    void Header(const std::string &title, WORD items, short height)
    {
        Align(4);
        Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        Dword(0);
        Word(items);
        Short(0), Short(0), Short(DialogWidth), Short(height);
        Word(0), Word(0); // no menu, the standard class
        Text(title);
        // The point size and font name are present because DS_SETFONT is in the style; without
        // that flag they would be misread as the first item.
        Word(8);
        Text("MS Sans Serif");
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD atom, const std::string &text)
    {
        Align(4);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Short(x), Short(y), Short(cx), Short(cy);
        Word(id);
        // 0xFFFF announces that a predefined class atom follows instead of a class name.
        Word(0xFFFF), Word(atom);
        Text(text);
        Word(0); // no creation data
    }
    const WORD *Data() const { return Words_.data(); }

  private:
    void Word(WORD w) { Words_.push_back(w); }
    void Short(short s) { Words_.push_back(static_cast<WORD>(s)); }
    // Low word first, which is how a DWORD lies in memory on Windows.
    void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
    void Align(size_t bytes)
    {
        // Words_ holds two-byte units, so aligning to 4 adds at most one zero word.
        while (Words_.size() * sizeof(WORD) % bytes)
            Word(0);
    }
    void Text(const std::string &text)
    {
        // Length -1 makes the count include the terminator, so an empty text still yields one zero
        // word.
        int count = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
        std::wstring wide(count, L'\0');
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), count);
        Words_.insert(Words_.end(), wide.begin(), wide.end()); // includes the terminator
    }
    std::vector<WORD> Words_;
};

constexpr WORD ButtonAtom = 0x0080, EditAtom = 0x0081, StaticAtom = 0x0082;

std::string EditText(HWND edit)
{
    // One more byte than the length leaves room for the terminator; the resize then cuts the
    // string to the characters actually copied.
    std::string text(GetWindowTextLengthA(edit) + 1, '\0');
    text.resize(GetWindowTextA(edit, text.data(), static_cast<int>(text.size())));
    return text;
}

// Holds references, so the caller's vector and the judge must outlive the dialog; the modal call
// in EditFields ensures that.
struct TDialogState {
    std::vector<TField> &Fields;
    const TJudge &Judge;
};

// `fields` is taken by value: the labels and kinds come along, while the caller's list stays
// untouched until OK.
std::vector<TField> ValuesShown(HWND dialog, std::vector<TField> fields)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        HWND control = GetDlgItem(dialog, FirstFieldId + static_cast<int>(i));
        if (fields[i].IsCheckBox)
            fields[i].Checked = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        else
            fields[i].Value = EditText(control);
    }
    return fields;
}

// Where a control stands in the dialog's client area.
RECT PlaceOf(HWND dialog, HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    // A RECT is passed as two points, from screen coordinates (nullptr) to the dialog's.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

// The preview grows until its whole text shows (a long schedule takes several lines before its
// times); the buttons and the dialog's bottom move down with it. It never shrinks, so the buttons
// do not jump while the user types.
void FitPreview(HWND dialog, const std::string &text)
{
    HWND preview = GetDlgItem(dialog, PreviewId);
    const RECT place = PlaceOf(dialog, preview);
    RECT need{0, 0, place.right - place.left, 0};
    HDC dc = GetDC(preview);
    // A fresh DC carries the system font, so the control's own font is selected; otherwise the
    // measured height would not match what is drawn.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(preview, WM_GETFONT, 0, 0)));
    // DT_CALCRECT draws nothing: it keeps the width and sets need.bottom to the wrapped text's
    // height. DT_NOPREFIX matches the control's SS_NOPREFIX, so an '&' is measured as it is shown.
    DrawTextA(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(preview, dc);
    // In pixels: a preview 52 high whose text needs 78 grows by 26, and the buttons and the frame
    // follow by the same 26.
    const int grow = need.bottom - (place.bottom - place.top);
    if (grow <= 0)
        return;
    SetWindowPos(preview, nullptr, 0, 0, place.right - place.left, need.bottom, SWP_NOMOVE | SWP_NOZORDER);
    for (int id : {IDOK, IDCANCEL}) {
        const RECT button = PlaceOf(dialog, GetDlgItem(dialog, id));
        SetWindowPos(GetDlgItem(dialog, id), nullptr, button.left, button.top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    RECT frame{};
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + grow,
                 SWP_NOMOVE | SWP_NOZORDER);
}

void ShowVerdict(HWND dialog, const TDialogState &state)
{
    // Without a judge the problem and preview controls do not exist, and OK stays enabled.
    if (!state.Judge)
        return;
    const TVerdict verdict = state.Judge(ValuesShown(dialog, state.Fields));
    SetDlgItemTextA(dialog, ProblemId, verdict.Problem.c_str());
    SetDlgItemTextA(dialog, PreviewId, verdict.Preview.c_str());
    FitPreview(dialog, verdict.Preview);
    EnableWindow(GetDlgItem(dialog, IDOK), verdict.Problem.empty());
}

INT_PTR CALLBACK FieldProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until WM_INITDIALOG has stored the pointer; messages sent while the controls are being
    // created arrive before that.
    auto *state = reinterpret_cast<TDialogState *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        state = reinterpret_cast<TDialogState *>(lParam);
        for (size_t i = 0; i < state->Fields.size(); ++i) {
            const TField &field = state->Fields[i];
            const int id = FirstFieldId + static_cast<int>(i);
            if (field.IsCheckBox)
                CheckDlgButton(dialog, id, field.Checked ? BST_CHECKED : BST_UNCHECKED);
            else
                SetDlgItemTextA(dialog, id, field.Value.c_str());
        }
        // Filling the edit boxes may already have caused verdicts on half-filled values; this one
        // sees them all. It is also needed for check boxes, since CheckDlgButton sends no
        // BN_CLICKED.
        ShowVerdict(dialog, *state);
        return TRUE;
    case WM_CTLCOLORSTATIC:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) != ProblemId)
            return FALSE;
        SetTextColor(reinterpret_cast<HDC>(wParam), RGB(176, 0, 0));
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        // For this message the dialog procedure returns the brush directly. It is a system brush
        // and must not be deleted.
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            std::vector<TField> values = ValuesShown(dialog, state->Fields);
            if (state->Judge && !state->Judge(values).Problem.empty())
                return TRUE; // Enter while OK is disabled
            // `Fields` refers to the caller's vector, so this is where the edits reach it.
            state->Fields = std::move(values);
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            // Escape and the close box arrive here too; the caller's fields are left as they were.
            EndDialog(dialog, IDCANCEL);
        } else if (state && (HIWORD(wParam) == EN_CHANGE || HIWORD(wParam) == BN_CLICKED)) {
            ShowVerdict(dialog, *state);
        }
        return TRUE;
    }
    return FALSE;
}

// A check box's width in dialog units for its label.
short CheckBoxWidth(const std::string &label) { return static_cast<short>(16 + 4 * label.size()); }

} // namespace

bool EditFields(const std::string &title, std::vector<TField> &fields, const TJudge &judge)
{
    if (HostIsHeadless())
        return false; // no user to answer: the part stays as it is
    struct TItem {
        DWORD Style;
        short X, Y, Width, Height;
        WORD Id, Atom;
        std::string Text;
    };
    // Collected before encoding, because the header needs the number of items and the final
    // height.
    std::vector<TItem> items;
    short y = 8, x = 0; // x: where the next check box of the current row goes, 0 for no row
    for (size_t i = 0; i < fields.size(); ++i) {
        const WORD id = static_cast<WORD>(FirstFieldId + i);
        if (!fields[i].IsCheckBox) {
            // A text field closes an open row of check boxes, so it starts on a line of its own.
            if (x)
                y += RowHeight, x = 0;
            items.push_back(
                {SS_LEFT, 7, static_cast<short>(y + 2), LabelWidth, 10, 0xFFFF, StaticAtom, fields[i].Label});
            items.push_back({ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7 + LabelWidth, y, DialogWidth - LabelWidth - 14,
                             12, id, EditAtom, ""});
            y += RowHeight;
            continue;
        }
        const short width = CheckBoxWidth(fields[i].Label);
        // A three-letter label is 16 + 4 * 3 = 28 units wide and the next box starts 32 further
        // on, so seven fit (7 to 227) and an eighth, ending at 259, passes 253 and wraps. The
        // first box of a row is placed however wide it is.
        if (x && x + width > DialogWidth - 7)
            y += RowHeight, x = 0;
        if (!x)
            x = 7;
        items.push_back({BS_AUTOCHECKBOX | WS_TABSTOP, x, y, width, 12, id, ButtonAtom, fields[i].Label});
        x += width + 4;
    }
    if (x)
        y += RowHeight;
    if (judge) {
        items.push_back({SS_LEFT, 7, y, DialogWidth - 14, 10, ProblemId, StaticAtom, ""});
        items.push_back({SS_LEFT | SS_NOPREFIX, 7, static_cast<short>(y + 12), DialogWidth - 14, 8 * PreviewLines,
                         PreviewId, StaticAtom, ""});
        y += 12 + 8 * PreviewLines + 4;
    }
    // With one text field and a judge, y goes from 8 to 26 and then to 74, which puts the buttons
    // at 78 and makes the dialog 100 units high.
    const short buttonsY = static_cast<short>(y + 4);
    items.push_back({BS_DEFPUSHBUTTON | WS_TABSTOP, DialogWidth - 112, buttonsY, 50, 14, IDOK, ButtonAtom, "OK"});
    items.push_back({BS_PUSHBUTTON | WS_TABSTOP, DialogWidth - 57, buttonsY, 50, 14, IDCANCEL, ButtonAtom, "Cancel"});

    TTemplate t;
    t.Header(title, static_cast<WORD>(items.size()), static_cast<short>(buttonsY + 22));
    for (const TItem &item : items)
        t.Item(item.Style, item.X, item.Y, item.Width, item.Height, item.Id, item.Atom, item.Text);
    TDialogState state{fields, judge};
    // A dialog that could not be created returns 0 or -1, which counts as not confirmed, like
    // Cancel.
    return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.Data()),
                                   GetActiveWindow(), FieldProc, reinterpret_cast<LPARAM>(&state)) == IDOK;
}

} // namespace samples
