// The About box: the plug-in's icon, title, copyright, links and a short description.
#pragma once

#include "Controls.h"

namespace ui {

class TAboutBox : public TForm {
  public:
    TAboutBox();

    TButton OkBtn;
    TPanel InfoPanel;
    TMemo DescriptionMemo;
    TImage ProgramIcon;
    TLabel ProductName, Copyright, HomeLabel, OrLabel, MailLabel, MadeWithLabel, CreditLabel;
};

} // namespace ui
