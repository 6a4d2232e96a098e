// The About box: the plug-in's icon, title, copyright, links and a short description.
#pragma once

#include "ui/Controls.h"

namespace ui {

class TAboutBox : public TForm {
  public:
    TAboutBox();

    TButton OkBtn;
    TPanel Panel1;
    TMemo Memo1; // the description
    TImage ProgramIcon;
    TLabel ProductName, Copyright, HomeLbl;
    TLabel Label2; // "or"
    TLabel MailLabel;
    TLabel Label3; // "Made with"
    TLabel CreditLabel;
};

} // namespace ui
