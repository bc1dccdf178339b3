// The view facade's dealings with the client-management program and the main-page tool
// list, and the facts about the current customer and user (part of backends, see
// commonbackends.h).
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <cstdlib>

#include <easylogging++.h>

#include "core/system/companionprogram.h"
#include "core/system/execontrol.h"
#include "core/system/filepathfun.h"
#include "core/system/languagessetting.h"
#include "core/system/softwaretypecls.h"
#include "core/system/usermessage.h"
#include "core/records/jsonhubs.h"
#include "commonbackends.h"
#include "core/toolpanel/xmleditfortoolpanelmodel.h"

namespace {
// Starts the program detached by its absolute path; false (logged) when it is missing or
// does not start.
bool startDetached(const QString& program, const QStringList& args) {
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        LOG(ERROR) << "client-management program not found or not executable: " << program.toStdString();
        return false;
    }
    if (!QProcess::startDetached(program, args)) {
        LOG(ERROR) << "client-management program could not be started: " << program.toStdString();
        return false;
    }
    LOG(INFO) << "started " << program.toStdString() << " " << args.join(' ').toStdString();
    return true;
}

void tellCmsNotStarted() {
    LanguagesSetting texts;
    const QJsonObject msg = texts.languagesTransferFronFile(QStringLiteral("msg"));
    const QString title = msg.value(QString::fromUtf8("温馨提示")).toString(QString::fromUtf8("温馨提示"));
    const QString key = QString::fromUtf8("客户管理程序无法启动");
    showMyMessageBoxInOtherThread(title, msg.value(key).toString(key), 3);
}
}  // namespace

void backends::returnToCMS() {
    LOG(INFO) << "returnToCMS";
    bool quitAsked = false;
    if (!ExeControl::findProcessesByName(QString::fromLatin1(CompanionProgram::kCmsExeName)).isEmpty()) {
        LOG(INFO) << "client-management program runs already; the viewer quits";
        QCoreApplication::exit(0);
        quitAsked = true;
    }
    const SoftWareTypeCls* type = getSoftWareType();
    const QString argument = CompanionProgram::cmsArgumentFor(type->scanType(), type->realTimeType());
    if (!startDetached(CompanionProgram::cmsProgramPath(), {argument})) {
        if (!quitAsked) tellCmsNotStarted();
        return;
    }
    if (type->scanType() || type->realTimeType()) {
        // The process ends here without the normal shutdown, so the crash-backup record goes
        // first: otherwise the next start would offer to reopen a scan closed normally.
        autoDeleteCurrentMesh();
        LOG(INFO) << "returnToCMS: the viewer ends";
        el::Loggers::flushAll();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    QCoreApplication::exit(0);
}

void backends::reStartmeshdesk() {
    LOG(INFO) << "reStartmeshdesk";
    if (!startDetached(CompanionProgram::cmsProgramPath(), {})) tellCmsNotStarted();
    QCoreApplication::exit(0);
}

void backends::addItem2MainPage(QString nameStr, QString iconStr, QString viewStr) {
    XmlEditforToolPanelModel editor;
    const bool added = editor.addItem(nameStr, iconStr, viewStr);
    LOG(INFO) << "addItem2MainPage " << nameStr.toStdString() << " " << viewStr.toStdString()
              << (added ? "" : " (unchanged)");
}

void backends::deleteItem2MainPage(QString nameStr) {
    XmlEditforToolPanelModel editor;
    const bool removed = editor.deleteItem(nameStr);
    LOG(INFO) << "deleteItem2MainPage " << nameStr.toStdString() << (removed ? "" : " (unchanged)");
}

QString backends::getCustomerName() { return jsonHubs::getInstance()->getClientName(); }

QString backends::getPhoneNum() { return jsonHubs::getInstance()->getPhoneNum(); }

bool backends::isDoctorDuty() { return CompanionProgram::isDoctorDutyText(jsonHubs::getInstance()->getDoctorDuty()); }

bool backends::isAgencyLogoExsits() {
    return QFileInfo(getDataStorageDirectory() + QStringLiteral("/AgencyLogo.png")).isFile();
}
