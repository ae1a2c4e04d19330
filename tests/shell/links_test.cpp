// The link buttons beside the e-mail and web-address fields, and what is handed to the desktop.
#include "shell/Links.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include "shell/AppState.h"
#include "shell/Shell.h"
#include "shell/Twips.h"
#include "support/TestSupport.h"

// Drives the main form's e-mail and web-address fields and checks two things: how each field
// shares its row with its link button, and which strings reach the desktop. Tests that touch the
// form or open a link create a TestEnv first, then set the shared App() state, then type into the
// fields. Opened links are collected in Scripted().links, so the tests compare that list. The
// mailto rows call MailtoUrl directly and need no form.
class LinksTest : public QObject {
    Q_OBJECT
private slots:
    // Widths are in twips. A filled field gives up 960 twips to its button while Internet access
    // is on: 3012 - 960 = 2052 for the e-mail field and 5772 - 960 = 4812 for the web address.
    void buttonsFollowTheFields_data() {
        QTest::addColumn<bool>("internet");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("emailWidth");
        QTest::addColumn<int>("urlWidth");
        QTest::newRow("off, both filled") << false << "a@b.de"
                                          << "www.b.de" << 3012 << 5772;
        QTest::newRow("on, both filled") << true << "a@b.de"
                                         << "www.b.de" << 2052 << 4812;
        // The two fields are judged separately, so one can be narrow while the other keeps its
        // full width.
        QTest::newRow("on, e-mail only") << true << "a@b.de"
                                         << "" << 2052 << 5772;
        QTest::newRow("on, url only") << true << ""
                                      << "www.b.de" << 3012 << 4812;
    }

    void buttonsFollowTheFields() {
        QFETCH(bool, internet);
        QFETCH(QString, email);
        QFETCH(QString, url);
        QFETCH(int, emailWidth);
        QFETCH(int, urlWidth);
        TestEnv env;
        // Set before the texts are typed, because the flag is looked at when a text changes.
        // Changing it later does not lay out the fields again.
        App().InternetOn = internet;
        QWidget* window = MainForm();
        auto* emailField = Ctl<QLineEdit>(window, "txtEMail");
        auto* urlField = Ctl<QLineEdit>(window, "txtURL");
        emailField->setText(email);
        urlField->setText(url);
        // Only the width may change; left, top and height stay as designed in every row.
        QCOMPARE(emailField->geometry(), TwRect(4200, 2640, emailWidth, 288));
        QCOMPARE(urlField->geometry(), TwRect(1440, 3000, urlWidth, 288));
        // The expected state of the button is derived from the width: a field at its full 3012
        // means there is no button. isHidden() is asked because isVisible() would also be false
        // for any child of a window that is not shown.
        QCOMPARE(Ctl<QPushButton>(window, "cmdSenden")->isHidden(), emailWidth == 3012);
        QCOMPARE(Ctl<QPushButton>(window, "cmdZeigen")->isHidden(), urlWidth == 5772);
    }

    // Follows one field through filled, emptied and filled again, so the width must go back to
    // 5772 and not just shrink once.
    void steppingToAnAddressWithoutUrlWidensTheField() {
        TestEnv env;
        App().InternetOn = true;
        auto* urlField = Ctl<QLineEdit>(MainForm(), "txtURL");
        urlField->setText("http://www.example.de");
        QCOMPARE(urlField->width(), Tw(4812));
        urlField->setText("");
        QCOMPARE(urlField->width(), Tw(5772));
        QVERIFY(Ctl<QPushButton>(MainForm(), "cmdZeigen")->isHidden());
        // Switching Internet access off leaves widths and buttons as they are.
        urlField->setText("www.a.de");
        App().InternetOn = false;
        // With Internet access on, this would widen the field to 5772 and hide the button, as a
        // few lines above. With it off the change of text is ignored, and the last layout of 4812
        // stays.
        urlField->setText("");
        QCOMPARE(urlField->width(), Tw(4812));
        QVERIFY(!Ctl<QPushButton>(MainForm(), "cmdZeigen")->isHidden());
    }

    void mailtoEncoding_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << "anna.meier@example.de"
                               << "mailto:anna.meier@example.de";
        // A bare comma separates recipients in a mailto link, so it must become %2C to keep the
        // text one address. The @ stays readable.
        QTest::newRow("second recipient") << "a@x.de,b@y.de"
                                          << "mailto:a@x.de%2Cb@y.de";
        // An unencoded ? would start the header part of the link and & would add another header,
        // here a cc and a body.
        QTest::newRow("header") << "a@x.de?cc=b@y.de&body=x"
                                << "mailto:a@x.de%3Fcc%3Db@y.de%26body%3Dx";
        // The percent sign itself is encoded, so a typed %20 becomes %2520 while the real blank
        // becomes %20. Otherwise both would decode to a blank.
        QTest::newRow("percent and blank") << "a%20 b@x.de"
                                           << "mailto:a%2520%20b@x.de";
        // Letters outside ASCII are encoded by their UTF-8 bytes: ü is C3 BC and gives two
        // escapes.
        QTest::newRow("umlaut") << "jürgen@x.de"
                                << "mailto:j%C3%BCrgen@x.de";
        QTest::newRow("fragment and semicolon") << "a#b;c@x.de"
                                                << "mailto:a%23b%3Bc@x.de";
    }

    void mailtoEncoding() {
        QFETCH(QString, address);
        QFETCH(QString, url);
        // The check after this one skips the seven characters of "mailto:" and decodes the rest.
        QCOMPARE(MailtoUrl(address), url);
        // Decoding gives the one address back.
        QCOMPARE(QUrl::fromPercentEncoding(url.mid(7).toUtf8()), address);
    }

    void openLinkHandsTheTextOverUnchanged() {
        TestEnv env;
        // Full of characters that a shell would act on, such as ; | & ` $( > and quotes. The text
        // must arrive as one string, neither split nor quoted.
        const QString text = "http://x.de/a;b|c&d`e`$(touch /tmp/x)>f<g\"h' i";
        OpenLink(text);
        QCOMPARE(Scripted().links, QStringList{text});
    }

    // Internet access is on and both fields are filled, so the missing book database is what keeps
    // the buttons from opening anything.
    void buttonsDoNothingWithoutBook() {
        TestEnv env;
        App().InternetOn = true;
        QWidget* window = MainForm();
        Ctl<QLineEdit>(window, "txtEMail")->setText("a@b.de");
        Ctl<QLineEdit>(window, "txtURL")->setText("www.b.de");
        Click(window, "cmdSenden");
        Click(window, "cmdZeigen");
        QVERIFY(Scripted().links.isEmpty());
    }

    void buttonsOpenTheLinksWithABook() {
        TestEnv env;
        const QString book = env.Path("A.MDB");
        MakeBook(book);
        // This is what differs from the test without a book; the clicks now reach the desktop.
        App().BookDb = OpenFixture(book);
        App().InternetOn = true;
        QWidget* window = MainForm();
        const QString url = "www.example.de/a b;c&d|e";
        Ctl<QLineEdit>(window, "txtEMail")->setText("a,b@c.de");
        Ctl<QLineEdit>(window, "txtURL")->setText(url);
        Click(window, "cmdSenden");
        Click(window, "cmdZeigen");
        // The links stand in the order of the clicks. The mail address passes through the mailto
        // encoding (the comma becomes %2C), while the web address goes out exactly as typed, blank
        // included.
        QCOMPARE(Scripted().links, QStringList({"mailto:a%2Cb@c.de", url}));
    }
};

QTEST_MAIN(LinksTest)
#include "links_test.moc"
