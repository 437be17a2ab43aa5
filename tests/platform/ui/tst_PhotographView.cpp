/*
 * Exercises PhotographView's JPEG loading and scaling, and TwwRecordViewPanel's read-only display
 * of field values. encoded() writes a small image into memory with Qt's image writers to build the
 * inputs. SetJpeg reports whether the data was accepted, and HasPicture must agree with it; the
 * record-view test covers control creation order, field lookup, read-only controls and Clear.
 */
#include "platform/ui/PhotographView.h"
#include "platform/ui/RecordViewPanel.h"

#include <QBuffer>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

} // namespace

class tst_PhotographView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyWholeJpegsShow_data();
    void onlyWholeJpegsShow();
    void scaledToFitKeepingProportions();
    void recordViewShowsValuesReadOnly();
};

void tst_PhotographView::onlyWholeJpegsShow_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("shown");

    const QByteArray jpeg = encoded(QSize(40, 60), "JPEG");
    QTest::newRow("whole JPEG") << jpeg << true;
    // Zero bytes after the end marker still count as a whole JPEG.
    QTest::newRow("JPEG padded with zeros") << jpeg + QByteArray(16, '\0') << true;
    QTest::newRow("truncated JPEG") << jpeg.left(jpeg.size() / 2) << false;
    QTest::newRow("PNG") << encoded(QSize(40, 60), "PNG") << false;
    // Empty data must be refused, not taken as a blank picture.
    QTest::newRow("empty") << QByteArray() << false;
    // A start and an end marker with nothing between them are not a picture.
    QTest::newRow("markers only") << QByteArray("\xFF\xD8\xFF\xD9") << false;
}

void tst_PhotographView::onlyWholeJpegsShow()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, shown);

    PhotographView view;
    // A picture is already shown, so the refused rows prove a rejected SetJpeg also drops the
    // earlier picture.
    view.SetJpeg(encoded(QSize(10, 10), "JPEG"));
    QCOMPARE(view.SetJpeg(data), shown);
    QCOMPARE(view.HasPicture(), shown);
}

void tst_PhotographView::scaledToFitKeepingProportions()
{
    PhotographView view;
    // Without a frame the contents area is the whole 200 by 200 widget.
    view.setFrameShape(QFrame::NoFrame);
    view.resize(200, 200);
    QVERIFY(view.SetJpeg(encoded(QSize(40, 80), "JPEG")));
    // A 40 by 80 picture scaled by 200 / 80 = 2.5 becomes 100 by 200 and is centred across the
    // width, starting at (200 - 100) / 2 = 50.
    QCOMPARE(view.PictureRect(), QRect(50, 0, 100, 200));
    view.Clear();
    QVERIFY(!view.HasPicture());
    QCOMPARE(view.PictureRect(), QRect());
}

void tst_PhotographView::recordViewShowsValuesReadOnly()
{
    TwwRecordViewPanel panel;
    QStringList created;
    panel.SetOnAfterCreateControl(
        [&](QObject *, const QString &field, QWidget *) { created.append(field); });
    // Two rows: LName and FName side by side, then Trusty, whose entry has a fourth value of true
    // and is read back through SetChecked and Checked.
    panel.SetRows({ { { u"LName"_s, u"Last Name"_s, 15 }, { u"FName"_s, u"First Name"_s, 15 } },
        { { u"Trusty"_s, u"Trusty"_s, 5, true } } });
    // The hook fires once per field, in row order.
    QCOMPARE(created, (QStringList { u"LName"_s, u"FName"_s, u"Trusty"_s }));

    // The upper-case name still reaches LName, so field lookup ignores case.
    panel.SetText(u"LNAME"_s, u"SMITH"_s);
    panel.SetChecked(u"Trusty"_s, true);
    QCOMPARE(panel.Text(u"LName"_s), u"SMITH"_s);
    QVERIFY(panel.Checked(u"Trusty"_s));
    QVERIFY(qobject_cast<QLineEdit *>(panel.Control(u"LName"_s))->isReadOnly());
    // The check box ignores the mouse, so a click cannot toggle it.
    QVERIFY(panel.Control(u"Trusty"_s)->testAttribute(Qt::WA_TransparentForMouseEvents));

    panel.Clear();
    // After Clear, text fields read back empty and the check box reads unchecked.
    QCOMPARE(panel.Text(u"LName"_s), QString());
    QVERIFY(!panel.Checked(u"Trusty"_s));
}

QTEST_MAIN(tst_PhotographView)
#include "tst_PhotographView.moc"
