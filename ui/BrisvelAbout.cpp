#include "ui/BrisvelAbout.h"

#include "ui/AboutTexts.h"

namespace ui {

namespace {

// Positions inside Panel1, which stands at (8, 8).
TBounds InPanel(int left, int top, int width, int height) { return {8 + left, 8 + top, width, height}; }

void MakeLink(TLabel &label, const char *target, const char *hint, int height, bool bold)
{
    label.Link = target;
    label.Hint = hint;
    label.Font.Link = true;
    label.Font.Underline = true;
    label.Font.Bold = bold;
    label.Font.Height = height;
}

} // namespace

// Each control adds itself to the form as it is constructed, in the order the header declares the
// members. That order is also the Tab and drawing order, so Panel1 has to come before the controls
// it frames. Memo1, at (16, 136) in the panel, lands at (24, 144) on the form.
TAboutBox::TAboutBox()
    : TForm("AboutBox"), OkBtn(*this, {112, 192, 75, 25}, "OK"), Panel1(*this, {8, 8, 281, 177}, TBevel::Lowered),
      Memo1(*this, InPanel(16, 136, 257, 33), {std::begin(about::Description), std::end(about::Description)}),
      ProgramIcon(*this, InPanel(16, 16, 32, 32)), ProductName(*this, InPanel(63, 16, 194, 19), about::ProductName),
      Copyright(*this, InPanel(88, 36, 119, 26), about::Copyright),
      HomeLbl(*this, InPanel(72, 64, 142, 13), about::HomeCaption), Label2(*this, InPanel(136, 80, 9, 13), "or"),
      MailLabel(*this, InPanel(80, 96, 123, 13), about::MailCaption),
      Label3(*this, InPanel(80, 112, 60, 16), about::MadeWith),
      CreditLabel(*this, InPanel(152, 112, 50, 16), about::CreditCaption)
{
    Caption = "About";
    Width = 298;
    Height = 219;
    Border = TBorder::ToolWindow;
    Placement = TPlacement::ScreenCenter;
    ShowHints = false;
    MainIcon = true;
    DefaultButton = &OkBtn;
    OkBtn.Result = TModalResult::Ok;
    OkBtn.Font.Bold = true;
    OkBtn.ShowsFocus = false;

    ProductName.Font = {"Times New Roman", -16, true};
    Copyright.Align = TAlign::Center;
    Copyright.WordWrap = true;
    Label2.Align = TAlign::Center;
    Label3.Font.Height = -13;
    MakeLink(HomeLbl, about::HomeTarget, about::HomeTarget, -11, false);
    MakeLink(MailLabel, about::MailTarget, about::MailHint, -11, false);
    MakeLink(CreditLabel, about::CreditTarget, about::CreditTarget, -13, true);
}

} // namespace ui
