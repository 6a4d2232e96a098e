#include "FieldDialog.h"

#include <windows.h>

#include <cstdint>

namespace samples {
namespace {

constexpr WORD FirstEditId = 100;
constexpr short DialogWidth = 260, LabelWidth = 80, RowHeight = 18;

// The words of a DLGTEMPLATE and its DLGITEMTEMPLATEs, aligned as the dialog manager expects.
class TTemplate {
  public:
    void Header(const std::string &title, WORD items, short height)
    {
        Align(4);
        Dword(DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU);
        Dword(0);
        Word(items);
        Short(0), Short(0), Short(DialogWidth), Short(height);
        Word(0), Word(0); // no menu, the standard class
        Text(title);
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
        Word(0xFFFF), Word(atom);
        Text(text);
        Word(0); // no creation data
    }
    const WORD *Data() const { return Words_.data(); }

  private:
    void Word(WORD w) { Words_.push_back(w); }
    void Short(short s) { Words_.push_back(static_cast<WORD>(s)); }
    void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
    void Align(size_t bytes)
    {
        while (Words_.size() * sizeof(WORD) % bytes)
            Word(0);
    }
    void Text(const std::string &text)
    {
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
    std::string text(GetWindowTextLengthA(edit) + 1, '\0');
    text.resize(GetWindowTextA(edit, text.data(), static_cast<int>(text.size())));
    return text;
}

INT_PTR CALLBACK FieldProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *fields = reinterpret_cast<std::vector<TField> *>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        fields = reinterpret_cast<std::vector<TField> *>(lParam);
        for (size_t i = 0; i < fields->size(); ++i)
            SetDlgItemTextA(dialog, FirstEditId + static_cast<int>(i), (*fields)[i].Value.c_str());
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            for (size_t i = 0; i < fields->size(); ++i)
                (*fields)[i].Value = EditText(GetDlgItem(dialog, FirstEditId + static_cast<int>(i)));
            EndDialog(dialog, IDOK);
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    }
    return FALSE;
}

} // namespace

bool EditFields(const std::string &title, std::vector<TField> &fields)
{
    const short rows = static_cast<short>(fields.size());
    const short buttonsY = static_cast<short>(8 + rows * RowHeight + 4);
    TTemplate t;
    t.Header(title, static_cast<WORD>(rows * 2 + 2), static_cast<short>(buttonsY + 22));
    for (short i = 0; i < rows; ++i) {
        const short y = static_cast<short>(8 + i * RowHeight);
        t.Item(SS_LEFT, 7, y + 2, LabelWidth, 10, 0xFFFF, StaticAtom, fields[i].Label);
        t.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7 + LabelWidth, y, DialogWidth - LabelWidth - 14, 12,
               static_cast<WORD>(FirstEditId + i), EditAtom, "");
    }
    t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, DialogWidth - 112, buttonsY, 50, 14, IDOK, ButtonAtom, "OK");
    t.Item(BS_PUSHBUTTON | WS_TABSTOP, DialogWidth - 57, buttonsY, 50, 14, IDCANCEL, ButtonAtom, "Cancel");
    return DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(t.Data()),
                                   GetActiveWindow(), FieldProc, reinterpret_cast<LPARAM>(&fields)) == IDOK;
}

} // namespace samples
