#include "app/Unit1.h"

#include "lookup/SuggestionPopup.h"
#include "shared/Accessibility.h"
#include "shared/Dialogs.h"
#include "shared/MyFunc.h"
#include "shared/Settings.h"

#include <QMenu>

void TForm1::setupSuggest()
{
    m_suggest = new SuggestionPopup(edSearch, *m_store, this);
    Options1->addAction(m_suggest->menuItem());
    connect(m_suggest, &SuggestionPopup::switched, this,
            [this](bool on) { RunHandler(this, [this, on] { mSettings->SaveSetting(QStringLiteral("Suggest"), on); }); });
    // Said as soon as it appears, not only when Down reaches it.
    connect(m_suggest, &SuggestionPopup::appeared, this, [this](const QString &said) { m_announcer->announce(said); });
    // As a choice from the pick list: the member found by number.
    connect(m_suggest, &SuggestionPopup::chosen, this,
            [this](const QString &zelmar) { RunHandler(this, [this, zelmar] { DoSearch(TrimControl(zelmar)); }); });
}
