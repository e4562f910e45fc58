#include "app/Unit1.h"

#include "lookup/PickListModel.h"
#include "lookup/Search.h"
#include "shared/Dialogs.h"
#include "shared/MyFunc.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

void TForm1::Button1Click()
{
    DoSearch(TrimControl(edSearch->text()));
}

void TForm1::edSearchKeyUp(int key, Qt::KeyboardModifiers)
{
    if (key == 13)
        DoSearch(TrimControl(edSearch->text()));
}

void TForm1::cboSearchSelect(int index)
{
    if (index < 0 || index >= m_pickList->rowCount())
        return;
    // The remembered number, so names with commas still lead to their member.
    DoSearch(TrimControl(m_pickList->item(index).zelmar));
}

void TForm1::ClearFields()
{
    lblCallsign->clear();
    lblZelmar->clear();
    lblSK->hide();
    lblName->clear();
}

void TForm1::SetisSK(bool value)
{
    misSK = value;
    lblSK->setVisible(GetisSK());
}

void TForm1::DoSearch(const QString &Search)
{
    ClearFields();
    cboSearch->hide();
    m_pickList->clear();
    cboSearch->setEditText(QString());

    const SearchRequest request = BuildSearch(Search);
    FDQuery1.Open(request.sql, request.params);

    if (FDQuery1.RowsAffected() == 1) {
        lblZelmar->setText(FDQuery1.FieldByName(QStringLiteral("zelmar")).AsString());
        lblCallsign->setText(FDQuery1.FieldByName(QStringLiteral("callsign")).AsString());
        lblName->setText(DisplayName(FDQuery1.FieldByName(QStringLiteral("name")).AsString()));
        SetisSK(FDQuery1.FieldByName(QStringLiteral("status")).AsString() == QLatin1String("2"));
    } else if (FDQuery1.RowsAffected() == 0) {
        ShowCenteredMessage(this, NotFoundMessage(Search), mtError, mbOKOnly);
    } else {
        std::vector<PickListModel::Item> items;
        while (!FDQuery1.Eof()) {
            const QString zelmar = FDQuery1.FieldByName(QStringLiteral("zelmar")).AsString();
            items.push_back({DisplayName(FDQuery1.FieldByName(QStringLiteral("name")).AsString())
                                 + QLatin1Char(',') + FDQuery1.FieldByName(QStringLiteral("callsign")).AsString()
                                 + QLatin1Char(',') + zelmar,
                             zelmar});
            FDQuery1.Next();
        }
        m_pickList->setItems(std::move(items));
        cboSearch->setCurrentIndex(-1);
        cboSearch->setEditText(QString());
        cboSearch->show();
    }
    edSearch->clear();
}
