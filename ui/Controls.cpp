#include "ui/Controls.h"

#include "ui/Headless.h"

#include <algorithm>
#include <iterator>

namespace ui {

// The form keeps a plain pointer and does not own the control, so the control must live as long as
// the form's list is used.
TControl::TControl(TForm &form, TBounds bounds) : Bounds(bounds), Owner(form) { form.Members.push_back(this); }

void TControl::SetEnabled(bool enabled)
{
    if (IsEnabled == enabled)
        return;
    IsEnabled = enabled;
    Changed();
}

TButton::TButton(TForm &form, TBounds bounds, std::string caption, TGlyph glyph)
    : TControl(form, bounds), Caption(std::move(caption)), Glyph(glyph)
{
}

void TButton::Click()
{
    if (!Enabled())
        return;
    // A handler that fails keeps the form open: Close is skipped, and the user can correct the
    // input and press again.
    if (OnClick && !Form().RunHandler(OnClick))
        return;
    if (Result != TModalResult::None)
        Form().Close(Result);
}

TCheckBox::TCheckBox(TForm &form, TBounds bounds, std::string caption)
    : TControl(form, bounds), Caption(std::move(caption))
{
}

void TCheckBox::SetChecked(bool checked)
{
    // Stopping on an equal value also ends the recursion when OnClick sets the same state again.
    if (IsChecked == checked)
        return;
    IsChecked = checked;
    Changed();
    if (OnClick)
        OnClick();
}

void TCheckBox::Click()
{
    if (Enabled())
        SetChecked(!IsChecked);
}

void TEdit::SetText(std::string text)
{
    Value = std::move(text);
    Changed();
}

TLabel::TLabel(TForm &form, TBounds bounds, std::string caption) : TControl(form, bounds), Caption(std::move(caption))
{
}

TPanel::TPanel(TForm &form, TBounds bounds, TBevel bevel) : TControl(form, bounds), Bevel(bevel) {}

TMemo::TMemo(TForm &form, TBounds bounds, std::vector<std::string> lines)
    : TControl(form, bounds), Lines(std::move(lines))
{
}

void TComboBox::Add(std::string text, uint32_t value)
{
    Items.push_back({std::move(text), value});
    Changed();
}

void TComboBox::SetItemIndex(int position)
{
    // With three items, positions 0 to 2 are kept; 3 or -1 clears the selection.
    Index = position >= 0 && position < Count() ? position : -1;
    Changed();
}

void TComboBox::Pick(int position)
{
    SetItemIndex(position);
    if (OnChange)
        OnChange();
}

// ---- TListLine / TListView ----

void TListLine::Changed()
{
    if (Owner.Peer)
        Owner.Peer->LineChanged(Index());
}

void TListLine::SetText(std::string text)
{
    Caption = std::move(text);
    Changed();
}

void TListLine::SetChecked(bool checked)
{
    if (IsChecked == checked)
        return;
    IsChecked = checked;
    Changed();
}

void TListLine::ShowCheckBox()
{
    ShowsCheckBox = true;
    Changed();
}

int TListLine::Index() const { return Owner.IndexOf(this); }

TListView::~TListView()
{
    // The form's other controls may be gone already: only the deletion event still runs.
    OnItemFocused = nullptr;
    Clear();
}

TListLine *TListView::Line(int position) const
{
    return position >= 0 && position < Count() ? Lines[static_cast<size_t>(position)].get() : nullptr;
}

int TListView::IndexOf(const TListLine *line) const
{
    // From both ends at once: a list emptied line by line mostly loses its first or its last.
    for (size_t low = 0, high = Lines.size(); low < high; ++low) {
        // Five lines are compared in the order 0, 4, 1, 3, 2. An empty list never enters the loop,
        // so the unsigned high cannot wrap below zero.
        if (Lines[low].get() == line)
            return static_cast<int>(low);
        if (Lines[--high].get() == line)
            return static_cast<int>(high);
    }
    return -1;
}

TListLine *TListView::Append(std::string text, void *data)
{
    Lines.push_back(std::make_unique<TListLine>(*this, std::move(text), data));
    if (Peer)
        Peer->LineInserted(Count() - 1);
    return Lines.back().get();
}

void TListView::Delete(TListLine *line)
{
    int position = IndexOf(line);
    if (position < 0)
        return;
    if (OnDeletion)
        OnDeletion(*line);
    // The focus goes while the line is still in the list, so OnItemFocused never runs with
    // FocusedLine pointing at a destroyed line.
    if (line == FocusedLine)
        SetFocused(nullptr);
    // The deletion handler may have changed the list: look the line up again.
    position = IndexOf(line);
    if (position < 0)
        return;
    // Keeps the line alive until the peer has been told; it is destroyed when the function
    // returns.
    std::unique_ptr<TListLine> leaving = std::move(Lines[static_cast<size_t>(position)]);
    Lines.erase(Lines.begin() + position);
    if (Peer)
        Peer->LineDeleted(position);
}

void TListView::Clear()
{
    TListUpdate update(*this);
    if (FocusedLine)
        SetFocused(nullptr);
    // The lines are moved out first, so deletion handlers see an empty list and Index() answers
    // -1, yet each line stays valid until all handlers have run.
    std::vector<std::unique_ptr<TListLine>> leaving = std::move(Lines);
    Lines.clear();
    if (Peer)
        Peer->LinesCleared();
    if (OnDeletion)
        for (auto &line : leaving)
            OnDeletion(*line);
}

void TListView::BeginUpdate()
{
    // Only the outermost update reaches the peer: a Clear inside another TListUpdate takes the
    // depth from 1 to 2 and back without a call.
    if (UpdateDepth++ == 0 && Peer)
        Peer->UpdateBegun();
}

void TListView::EndUpdate()
{
    if (--UpdateDepth == 0 && Peer)
        Peer->UpdateEnded();
}

void TListView::SetFocused(TListLine *line)
{
    // A line that is not in this list counts as no focus.
    if (line && IndexOf(line) < 0)
        line = nullptr;
    if (line == FocusedLine)
        return;
    FocusedLine = line;
    if (Peer)
        Peer->FocusChanged();
    if (OnItemFocused)
        OnItemFocused();
}

// ---- TForm ----

namespace {
std::vector<TForm *> Shown; // innermost last
} // namespace

TForm::TForm(std::string name) : Name(std::move(name)) {}

TModalResult TForm::ShowModal()
{
    Result = TModalResult::None;
    Shown.push_back(this);
    // Takes the form off the stack on every way out, exceptions included, and only after OnClose
    // has run.
    struct TLeave {
        ~TLeave() { Shown.pop_back(); }
    } leave;
    Backend().RunModal(*this);
    if (Result == TModalResult::None)
        Result = TModalResult::Cancel;
    if (OnClose)
        OnClose();
    return Result;
}

void TForm::Close(TModalResult result) { Result = result; }

TControl *TForm::FocusHeir(const TControl &leaving) const
{
    const auto takes = [&](const TControl *control) {
        return control != &leaving && control->TakesFocus() && control->Enabled();
    };
    const auto at = std::find(Members.begin(), Members.end(), &leaving);
    for (auto before = std::make_reverse_iterator(at); before != Members.rend(); ++before)
        if (takes(*before) && !dynamic_cast<const TButton *>(*before))
            return *before;
    const auto after = std::find_if(at, Members.end(), takes);
    return after == Members.end() ? nullptr : *after;
}

bool TForm::RunHandler(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &failure) {
        Backend().ShowFailure(*this, failure.what());
    } catch (...) {
        Backend().ShowFailure(*this, "unknown failure");
    }
    return false;
}

void CloseShownForms()
{
    // This only stores the result in each form; the loops themselves end when the backend sees it.
    for (TForm *form : Shown)
        form->Close(TModalResult::Cancel);
}

// ---- backend choice ----

namespace {
THeadlessBackend DefaultBackend;
TBackend *Current = &DefaultBackend;
} // namespace

TBackend &Backend() { return *Current; }

TBackend *SetBackend(TBackend *backend)
{
    TBackend *before = Current;
    Current = backend ? backend : &DefaultBackend;
    return before;
}

} // namespace ui
