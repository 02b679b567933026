// The operator's preferences as one plain value record, and the limits that apply when a
// record read from setting.xml is put to use.
#pragma once

#include <QSize>
#include <QString>

struct SettingConfig {
    // Options of the handwriting dialog; setting.xml does not carry them.
    bool signTitleHidden = false;
    QString signTitle;
    int signAreaMode = 1;
    bool signButtonsHidden = false;
    // Preferences stored in setting.xml.
    QSize markSize = QSize(128, 64);  // size of a newly added mark, viewer pixels
    int markType = 1;                 // mark type code of a newly added mark
    bool pageSync = true;             // operator's viewer follows the signer's page
    bool soundEnabled = true;         // prompt sound when a signing run starts
    unsigned int fingerThreshold = 60;
    QString pdfTemplate;     // PDF form offered by the start page and "打开模板"
    QString defaultSaveDir;  // where signed copies go without asking
    // Signing device: 0 = the maker's pen display ("专用签名屏"), 1 = a system pen tablet
    // ("系统手写板") whose signer windows open on the screen named here (primary when missing).
    int signDevice = 0;
    QString signScreenName;
    // Operator-side language: empty follows the system locale, "zh" or "en" forces one.
    QString uiLanguage;
    // Sealing the saved copy with the station certificate (a PKCS#12 file); the key's
    // password is never stored here.
    bool sealEnabled = false;
    QString stationCertificate;
    // Public certificate the signer's pen evidence is encrypted to; empty keeps pen data in
    // memory only.
    QString evidenceCertificate;
    // RFC 3161 time-stamp server used when sealing; empty for none.
    QString timestampServer;
    // Handwriting that shares its mark with a fingerprint is written fully opaque in the
    // signed copy ("墨迹不透明") instead of at 75 % like the fingerprint.
    bool opaqueInk = false;
    // Folder of certificates (PEM or DER) that checking signatures trusts besides the system's
    // store; empty for none.
    QString trustAnchorFolder;
    // Marks placed by themselves when a document opens: over its empty signature fields, next
    // to the texts template marks are anchored to, over tags in its text.
    bool marksFromFields = true;
    bool marksFromAnchors = true;
    bool marksFromTags = true;
    // The seal's level: "B-B", "B-T", "B-LT" or "B-LTA"; empty follows the time-stamp server
    // (B-T with one, B-B without). B-T and above need the server.
    QString sealLevel;
    // Certify a document with its first seal (later changes other than form filling and
    // signing are flagged by validators).
    bool certifyFirstSeal = false;
};

// Clamps a record read from the file before it is acted upon: width 128-640, height 64-480,
// type 1-3 (anything else becomes 1), signing device 0-1 (else 0), language "", "zh" or "en"
// (else "", following the system).
void clampLoadedSettings(SettingConfig& record);

// The level a record seals at: its sealLevel, or B-T/B-B by its time-stamp server.
QString effectiveSealLevel(const SettingConfig& record);

// dataDir() + "/setting.xml".
QString settingFilePath();

// Reads setting.xml and clamps it for use. False (record untouched) when the file cannot be
// opened or parsed.
bool loadSettingsForUse(SettingConfig& record);
