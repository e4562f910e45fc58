#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class ExportReader;
class ViewerGridModel;

// The export viewer: lists the records of the last export file by number,
// for the range typed into Begin and End.
class TForm2 : public QWidget
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);

    static constexpr int kClientWidth = 365;
    static constexpr int kClientHeight = 440;

    // Takes the records (read from their file when the grid needs them) and
    // shows the window (to the front when it is already shown); the grid and
    // the edits stay as they are, holding what earlier ranges put there.
    void ShowData(std::shared_ptr<const ExportReader> _data);
    // Execute: fills the grid for the range in edstart and edstop.
    void Button1Click();

    // The records the viewer shows; null before the first ShowData.
    const ExportReader *Data() const { return mData.get(); }
    ViewerGridModel *Cells() const { return mCells; }

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QTableView *sg1 = nullptr;
    QLineEdit *edstart = nullptr;
    QLineEdit *edstop = nullptr;
    QPushButton *Button1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::shared_ptr<const ExportReader> mData;
    ViewerGridModel *mCells = nullptr;
    bool mPlaced = false;
};
