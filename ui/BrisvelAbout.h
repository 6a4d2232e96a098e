// The About box: the plug-in's icon, title, copyright, links and a short description.
#pragma once

#include "Controls.h"

namespace ui {

class TAboutBox : public TForm {
public:
    TAboutBox();

    TButton OkBtn;
    TPanel Panel1;
    TMemo Memo1;
    TImage ProgramIcon;
    TLabel ProductName, Copyright, HomeLbl, Label2, MailLabel, Label3, CreditLabel;
};

} // namespace ui
