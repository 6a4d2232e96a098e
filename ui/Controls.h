// The small control layer the windows are written against. Every control keeps its own state, so
// the window logic runs the same with or without a screen; a backend shows a form while it is
// modal and mirrors the state through a peer attached to each control.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class TModalResult { None, Ok, Cancel };

// Pixels at 96 dots per inch, in the form's client area.
struct TBounds {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};

// How a control follows a resizable form: edges that keep their distance to the right or bottom.
struct TAnchors {
    bool Right = false;  // moves with the right edge
    bool Width = false;  // its right edge follows the form's
    bool Height = false; // its bottom edge follows the form's
};

enum class TGlyph { None, Check, Cross, Plus, Minus, Edit, Run, Save, Clone };

struct TFontStyle {
    std::string Face = "MS Sans Serif";
    int Height = -11; // negative: character height; positive: cell height (pixels at 96 dpi)
    bool Bold = false;
    bool Underline = false;
    bool Link = false; // the link colour instead of the window text colour
};

// A backend's view of one control while its form is shown. The control calls the hooks after each
// change of its state; hooks a control kind has no use for stay empty.
class TPeer {
  public:
    virtual ~TPeer() = default;
    virtual void StateChanged() {}
    virtual void LineInserted(int) {}
    virtual void LineDeleted(int) {}
    virtual void LineChanged(int) {}
    virtual void LinesCleared() {}
    virtual void FocusChanged() {}
    virtual void UpdateBegun() {}
    virtual void UpdateEnded() {}
};

class TForm;
class TButton;
class TCheckBox;
class TEdit;
class TLabel;
class TPanel;
class TImage;
class TMemo;
class TComboBox;
class TListView;

// One Visit per control kind. Every control answers Accept with the Visit of its own kind, so a
// backend's visitor that makes the peers fails to compile until it knows each kind.
class TControlVisitor {
  public:
    virtual void Visit(TButton &) = 0;
    virtual void Visit(TCheckBox &) = 0;
    virtual void Visit(TEdit &) = 0;
    virtual void Visit(TLabel &) = 0;
    virtual void Visit(TPanel &) = 0;
    virtual void Visit(TImage &) = 0;
    virtual void Visit(TMemo &) = 0;
    virtual void Visit(TComboBox &) = 0;
    virtual void Visit(TListView &) = 0;

  protected:
    ~TControlVisitor() = default;
};

class TControl {
  public:
    TControl(TForm &form, TBounds bounds);
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;
    virtual ~TControl() = default;

    TForm &Form() const { return Owner; }
    bool Enabled() const { return IsEnabled; }
    void SetEnabled(bool enabled);
    // Whether the Tab key visits the control.
    virtual bool TakesFocus() const { return true; }
    virtual void Accept(TControlVisitor &visitor) = 0;

    TBounds Bounds;
    TAnchors Anchors;
    std::string Hint;
    TFontStyle Font;
    TPeer *Peer = nullptr; // set by the backend while the form is shown

  protected:
    void Changed()
    {
        if (Peer)
            Peer->StateChanged();
    }

  private:
    TForm &Owner;
    bool IsEnabled = true;
};

// A glyph's image size in pixels at 96 dpi.
struct TGlyphSize {
    int Width = 16;
    int Height = 16;
};

class TButton : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    TButton(TForm &form, TBounds bounds, std::string caption, TGlyph glyph = TGlyph::None);
    // A press: runs OnClick and ends the modal loop with Result when it is set (not when OnClick
    // failed). Nothing happens while the button is disabled.
    void Click();

    std::string Caption;
    TGlyph Glyph;
    TGlyphSize GlyphSize;
    TModalResult Result = TModalResult::None;
    bool ShowsFocus = true;
    std::function<void()> OnClick;
};

class TCheckBox : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    TCheckBox(TForm &form, TBounds bounds, std::string caption);
    bool Checked() const { return IsChecked; }
    // A change of state runs OnClick, whoever makes it.
    void SetChecked(bool checked);
    // The user's toggle; nothing while disabled.
    void Click();

    std::string Caption;
    std::function<void()> OnClick;

  private:
    bool IsChecked = false;
};

class TEdit : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    using TControl::TControl;
    const std::string &Text() const { return Value; }
    void SetText(std::string text);

  private:
    std::string Value;
};

enum class TAlign { Left, Center };

// A text label; with a Link target it is a link label that hands the target to the system.
class TLabel : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    TLabel(TForm &form, TBounds bounds, std::string caption);
    bool TakesFocus() const override { return false; }

    std::string Caption;
    TAlign Align = TAlign::Left;
    bool CentreVertically = false;
    bool WordWrap = false;
    std::string Link;
};

enum class TBevel { None, Raised, Lowered };

// A frame drawn behind the controls it surrounds.
class TPanel : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    TPanel(TForm &form, TBounds bounds, TBevel bevel);
    bool TakesFocus() const override { return false; }
    TBevel Bevel;
};

// The library's main icon.
class TImage : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    using TControl::TControl;
    bool TakesFocus() const override { return false; }
};

// Read-only text of several lines with a vertical scroll bar.
class TMemo : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    TMemo(TForm &form, TBounds bounds, std::vector<std::string> lines);
    std::vector<std::string> Lines;
};

// A drop-down list, selection only, with one 32-bit value per line.
class TComboBox : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    using TControl::TControl;
    void Add(std::string text, uint32_t value);
    int Count() const { return static_cast<int>(Items.size()); }
    const std::string &Text(int position) const { return Items.at(static_cast<size_t>(position)).Text; }
    uint32_t Value(int position) const { return Items.at(static_cast<size_t>(position)).Value; }
    // The selected position, -1 for none.
    int ItemIndex() const { return Index; }
    // Selects without raising OnChange.
    void SetItemIndex(int position);
    // The user's pick: selects and raises OnChange.
    void Pick(int position);

    std::function<void()> OnChange;

  private:
    struct TItem {
        std::string Text;
        uint32_t Value;
    };
    std::vector<TItem> Items;
    int Index = -1;
};

class TListView;

class TListLine {
  public:
    TListLine(TListView &owner, std::string text, void *data) : Owner(owner), Caption(std::move(text)), Object(data) {}
    TListLine(const TListLine &) = delete;
    TListLine &operator=(const TListLine &) = delete;

    const std::string &Text() const { return Caption; }
    void SetText(std::string text);
    void *Data() const { return Object; }
    bool Checked() const { return IsChecked; }
    void SetChecked(bool checked);
    bool HasCheckBox() const { return ShowsCheckBox; }
    // Shows a check box of the plain kind on this line.
    void ShowCheckBox();
    int Index() const;

  private:
    void Changed();
    TListView &Owner;
    std::string Caption;
    void *Object;
    bool IsChecked = false;
    bool ShowsCheckBox = false;
};

// A flat list of lines, each with a text, an attached object and an optional check box.
class TListView : public TControl {
  public:
    void Accept(TControlVisitor &visitor) override { visitor.Visit(*this); }
    using TControl::TControl;
    ~TListView() override;

    int Count() const { return static_cast<int>(Lines.size()); }
    TListLine *Line(int position) const;
    TListLine *Append(std::string text, void *data);
    // Raises OnDeletion for the line, then takes it out. A focused line leaves the focus empty.
    void Delete(TListLine *line);
    // Deletes every line, first to last, each with its OnDeletion.
    void Clear();
    TListLine *Focused() const { return FocusedLine; }
    // Moves the focus (nullptr: none) and raises OnItemFocused when it changes.
    void SetFocused(TListLine *line);
    int IndexOf(const TListLine *line) const;

    bool CompactFont = false; // the smaller list font of the Jobs window
    bool CheckBoxes = false;  // lines may show a check box
    std::function<void()> OnItemFocused;
    std::function<void(TListLine &)> OnDeletion;

  private:
    friend class TListLine;
    friend class TListUpdate;
    // Paired by TListUpdate only.
    void BeginUpdate();
    void EndUpdate();
    std::vector<std::unique_ptr<TListLine>> Lines;
    TListLine *FocusedLine = nullptr;
    int UpdateDepth = 0;
};

// One bulk update of a list for a scope: the list is drawn once, when the scope ends, however it
// ends.
class TListUpdate {
  public:
    explicit TListUpdate(TListView &list) : List(list) { List.BeginUpdate(); }
    TListUpdate(const TListUpdate &) = delete;
    TListUpdate &operator=(const TListUpdate &) = delete;
    ~TListUpdate() { List.EndUpdate(); }

  private:
    TListView &List;
};

enum class TBorder { Sizeable, Dialog, ToolWindow };
enum class TPlacement { ScreenCenter, Designed };

class TForm {
  public:
    explicit TForm(std::string name);
    TForm(const TForm &) = delete;
    TForm &operator=(const TForm &) = delete;
    virtual ~TForm() = default;

    // Shows the form until something ends its loop; runs OnClose, then answers the result.
    TModalResult ShowModal();
    // Ends the modal loop with `result`.
    void Close(TModalResult result);
    // Runs one of the form's handlers. A failure ends it and is shown to the user, in a message box
    // owned by the form's window; the answer is false then.
    bool RunHandler(const std::function<void()> &handler);
    TModalResult ModalResult() const { return Result; }
    // Where the focus goes when `leaving` is disabled while it has it, as in a dialog: the nearest
    // control before it that takes the focus and is no push button (the list a button works on),
    // else the next one after it that takes the focus; nullptr when there is none.
    TControl *FocusHeir(const TControl &leaving) const;
    // In the order the Tab key visits them (and drawing order for panels, first lowest).
    const std::vector<TControl *> &Controls() const { return Members; }

    std::string Name;
    std::string Caption;
    TBorder Border = TBorder::Dialog;
    TPlacement Placement = TPlacement::ScreenCenter;
    int Left = 0, Top = 0;     // designed position on the screen
    int Width = 0, Height = 0; // client area, or the outer size when OuterSize is set
    bool OuterSize = false;
    bool ShowHints = true;
    bool MainIcon = false;            // the library's icon in the caption
    TButton *DefaultButton = nullptr; // Enter presses it
    TButton *CancelButton = nullptr;  // Esc presses it
    std::function<void()> OnClose;

  private:
    friend class TControl;
    std::vector<TControl *> Members;
    TModalResult Result = TModalResult::None;
};

// Shows forms modally.
class TBackend {
  public:
    virtual ~TBackend() = default;
    // Runs the form's modal loop until its ModalResult is set.
    virtual void RunModal(TForm &form) = 0;
    // Tells the user that a handler of the shown form failed, and why.
    virtual void ShowFailure(TForm &form, const std::string &reason) = 0;
};

// Ends the modal loop of every form being shown, the innermost included, as by Cancel.
void CloseShownForms();

// The backend forms are shown with; the headless one until another is chosen.
TBackend &Backend();
// Chooses the backend (nullptr: back to headless); answers the one chosen before.
TBackend *SetBackend(TBackend *backend);

// Makes a backend the current one for a scope.
class TBackendScope {
  public:
    explicit TBackendScope(TBackend &backend) : Before(SetBackend(&backend)) {}
    TBackendScope(const TBackendScope &) = delete;
    TBackendScope &operator=(const TBackendScope &) = delete;
    ~TBackendScope() { SetBackend(Before); }

  private:
    TBackend *Before;
};

} // namespace ui
