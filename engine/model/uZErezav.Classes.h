#pragma once
// Typed replies of the page: every class binds a JSON text to its fields by name.
#include "base/uZErezav.Constant.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

// Replies are read through simdjson's DOM; fields are written back through nlohmann.
using ordered_json = nlohmann::ordered_json;
namespace simdjson::dom {
class element;
}
using TJsonValue = simdjson::dom::element;

enum class TJsonOption {
    joIgnoreEmptyStrings,
    joIgnoreEmptyArrays,
    joDateIsUTC,
    joDateFormatUnix,
    joDateFormatISO8601,
    joDateFormatMongo,
    joDateFormatParse
};
using TJsonOptions = unsigned; // bit set over TJsonOption
constexpr TJsonOptions JsonOptionBit(TJsonOption o) {
    return 1u << unsigned(o);
}
// The option set every binding of the engine uses.
inline constexpr TJsonOptions kStandardJsonOptions =
    JsonOptionBit(TJsonOption::joIgnoreEmptyStrings) |
    JsonOptionBit(TJsonOption::joIgnoreEmptyArrays) | JsonOptionBit(TJsonOption::joDateIsUTC) |
    JsonOptionBit(TJsonOption::joDateFormatISO8601);

enum class TTypeNumber { TypUndefined, TypContact, TypGroup, TypList };

class TClassPadrao;

// One bindable field: the property's name (the JSON key) and how a JSON value goes into it.
struct FieldDesc {
    QString name;
    std::string lowerName;
    // Throws BindError for a value the field cannot take; returns false when the member is
    // skipped (an object for a field that holds none, or a nested object that failed).
    std::function<bool(TClassPadrao&, const TJsonValue&)> bind;
    std::function<void(TClassPadrao&)> reset;
    std::function<ordered_json(const TClassPadrao&)> write;
};

struct ClassInfo {
    ClassInfo(const char* name, const ClassInfo* parentInfo, std::vector<FieldDesc> ownFields);
    const char* className;
    const ClassInfo* parent;
    std::vector<FieldDesc> fields;
    // Own fields first, then the ancestors': a re-declared name takes the member.
    const FieldDesc* Find(const std::string& lowerKey) const;

  private:
    std::vector<std::pair<std::string, const FieldDesc*>> FIndex; // sorted by name
};


class TClassPadrao {
  public:
    TClassPadrao() = default;
    virtual ~TClassPadrao() = default;
    TClassPadrao(const TClassPadrao&) = delete;
    TClassPadrao& operator=(const TClassPadrao&) = delete;

    const QString& JsonString() const { return FJsonString; }
    TJsonOptions JsonOption() const { return FJsonOption; }
    const QString& Name() const { return FName; }
    TTypeHeader TypeHeader() const { return FTypeHeader; }
    bool InjectWorking() const { return FInjectWorking; }
    void SetInjectWorking(bool v) { FInjectWorking = v; }

    // The fields written back as JSON.
    QString ToJsonString() const;

    virtual const ClassInfo& Info() const;
    static const ClassInfo& StaticInfo();
    const char* ClassName() const { return Info().className; }

    // Binds a text: the whole constructor sequence of a top-level object.
    void Construct(const QString& json);
    // Only binding, for the benchmark: parse, bind, class steps; no pause and no log.
    bool BindOnly(const std::string& utf8);

  protected:
    // Steps of a top-level object around the binding.
    virtual void BeforeBind() {}
    virtual void AfterBind() {}
    // A text that must not be bound leaves the object as it is.
    virtual bool AcceptText(const QString&) { return true; }
    virtual bool LogsItsJson() const { return true; }

    QString FJsonString;
    TJsonOptions FJsonOption = 0;
    QString FName;
    TTypeHeader FTypeHeader = TTypeHeader::Th_None;
    bool FInjectWorking = false;
};

// Binds the members of one parsed object into obj (no constructor steps). Members holding ""
// or [] are skipped: the field keeps its value. Throws BindError.
void BindMembers(TClassPadrao& obj, const TJsonValue& value);
// A text as the console log shows it: indented by 2, members holding "" or [] left out at every
// depth. Empty when the text is not JSON.
QString PrunedIndentedJson(const QString& json);

class BindError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Raised when a QR reply lacks the tag its caller requires; nobody reports it.
class SilentAbort : public std::exception {
  public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

// A top-level object built from a text, with the steps of its class.
template <class T>
std::unique_ptr<T> CreateFrom(const QString& json) {
    auto obj = std::make_unique<T>();
    obj->Construct(json);
    return obj;
}

#define ZEREZAV_CLASS_INFO                                                                         \
  public:                                                                                          \
    const ClassInfo& Info() const override {                                                       \
        return StaticInfo();                                                                       \
    }                                                                                              \
    static const ClassInfo& StaticInfo();

class TClassPadraoString : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    const QString& Result() const { return FResult; }

  protected:
    QString FResult;
};

class TResponseConsoleMessage : public TClassPadraoString {
    ZEREZAV_CLASS_INFO
  public:
    // Its own Result, hiding the inherited one.
    const QString& Result() const { return FResult; }
    void SetName(const QString& v) { FName = v; }

  protected:
    bool AcceptText(const QString& text) override;
    bool LogsItsJson() const override { return false; }
    QString FResult;
};

class TResponseMyNumber : public TClassPadraoString {
    ZEREZAV_CLASS_INFO
  protected:
    void AfterBind() override;
};

template <class T> class TClassPadraoList : public TClassPadrao {
  public:
    using Items = std::vector<std::unique_ptr<T>>;
    const Items& Result() const { return FResultAlias ? *FResultAlias : FResult; }

  protected:
    Items FResult;
    const Items* FResultAlias = nullptr; // another field of the object that the list shares
};

template <class T> void ClearArray(std::vector<std::unique_ptr<T>>& items) {
    while (!items.empty())
        items.pop_back(); // last to first
}

class TChatStatesClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString Fteste;
};

class TPresenceClass : public TClassPadraoList<TChatStatesClass> {
    ZEREZAV_CLASS_INFO
  public:
    std::vector<std::unique_ptr<TChatStatesClass>> Fchatstates;
    QString Fid;

  protected:
    void AfterBind() override { FResultAlias = &Fchatstates; }
};

class TParticipantsClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString Fid;
    bool FisAdmin = false, FisSuperAdmin = false;
};

class TProfilePicThumbObjClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString Feurl, Fid, Fimg, FimgFull, Ftag;
};

class TLastReceivedKeyClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString F_serialized;
    bool FfromMe = false;
    QString Fid, Fremote;
};

class TButtonsClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString FID, FDisplayText, FSubtype, FSelectionId;
};

class TMediaDataPreviewClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    qint32 F_retainCount = 0;
    bool F_inAutoreleasePool = false, Freleased = false;
    QString Fbody, F_b64;
};

class TGroupMetadataClass : public TClassPadraoList<TParticipantsClass> {
    ZEREZAV_CLASS_INFO
  public:
    double Fcreation = 0;
    QString Fdesc, FdescId, FdescOwner;
    double FdescTime = 0;
    QString Fid, Fowner;
    std::vector<std::unique_ptr<TParticipantsClass>> Fparticipants, FpendingParticipants;
    bool Frestrict = false;
};

class TContactClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString Fid, Fname, Fpushname, Ftype, FverifiedName, FMsgs;
    bool FstatusMute = false;
    QString FsectionHeader;
    QStringList Flabels;
    QString FformattedName;
    bool FisMe = false, FisMyContact = false, FisPSA = false, FisUser = false, FisWAContact = false;
    std::unique_ptr<TProfilePicThumbObjClass> FprofilePicThumbObj;

  protected:
    void BeforeBind() override;
};

class TSenderClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString FformattedName, Fid;
    bool FisBusiness = false, FisEnterprise = false, FisMe = false, FisMyContact = false,
         FisPSA = false, FisUser = false, FisWAContact = false;
    QStringList Flabels;
    std::unique_ptr<TProfilePicThumbObjClass> FprofilePicThumbObj;
    QString Fpushname;
    bool FstatusMute = false;
    QString Ftype, Fname, FverifiedName;

  protected:
    void BeforeBind() override;
};

class TMediaDataClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    QString Ftype, FmediaStage;
    double Fsize = 0;
    QString Ffilehash, Fmimetype, FmediaBlob;
    qint32 FfullHeight = 0, FfullWidth = 0;
    double FaspectRatio = 0, FanimationDuration = 0;
    bool FanimatedAsNewMsg = false, F_swStreamingSupported = false, F_listeningToSwSupport = false;
    std::unique_ptr<TMediaDataPreviewClass> Fpreview;

  protected:
    void BeforeBind() override;
};

class TChatClass;

class TMessagesClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    TMessagesClass();
    ~TMessagesClass() override;
    QString Fid, Fbody, Ftype;
    double Ft = 0;
    QString FnotifyName, Ffrom, Fto, Fself;
    double Fack = 0;
    bool Finvis = false, FisNewMsg = false, Fstar = false, FrecvFresh = false;
    double Flat = 0, Flng = 0;
    QString FsubType, FCaption, FclientUrl, FdirectPath, Fmimetype, Ffilehash, Fuploadhash;
    double FSize = 0;
    QString Ffilename, FmediaKey;
    double FmediaKeyTimestamp = 0, FpageCount = 0;
    bool Fbroadcast = false;
    QStringList FmentionedJidList;
    std::vector<std::unique_ptr<TButtonsClass>> Fbuttons;
    bool FisForwarded = false;
    QStringList Flabels;
    std::unique_ptr<TSenderClass> Fsender;
    double Ftimestamp = 0;
    QString Fcontent;
    bool FisGroupMsg = false, FisMMS = false, FisMedia = false, FisNotification = false,
         FisPSA = false;
    std::unique_ptr<TChatClass> Fchat;
    QString FchatId, FquotedMsgObj;
    std::unique_ptr<TMediaDataClass> FmediaData;

  protected:
    void BeforeBind() override;
};

class TChatClass : public TClassPadraoList<TMessagesClass> {
    ZEREZAV_CLASS_INFO
  public:
    QString Fid;
    bool FpendingMsgs = false;
    std::unique_ptr<TLastReceivedKeyClass> FlastReceivedKey;
    double Ft = 0, FunreadCount = 0;
    bool Farchive = false, FisReadOnly = false;
    double FmodifyTag = 0, FmuteExpiration = 0;
    bool FnotSpam = false;
    double Fpin = 0;
    QString Fmsgs, Fkind;
    TTypeNumber FKindTypeNumber = TTypeNumber::TypUndefined;
    bool FisGroup = false;
    std::unique_ptr<TContactClass> Fcontact;
    std::unique_ptr<TGroupMetadataClass> FgroupMetadata;
    std::unique_ptr<TPresenceClass> Fpresence;
    std::vector<std::unique_ptr<TMessagesClass>> Fmessages;
    bool FisAnnounceGrpRestrict = false;

    TTypeNumber KindTypeNumber() const { return FKindTypeNumber; }
    // The empty sub-objects of a top-level chat.
    void MakeSubObjects();

  protected:
    void BeforeBind() override;
    void AfterBind() override;
};

class TRetornoAllContacts : public TClassPadraoList<TContactClass> {
    ZEREZAV_CLASS_INFO
};

class TChatList : public TClassPadraoList<TChatClass> {
    ZEREZAV_CLASS_INFO
};

class TResponseBattery : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    const QString& Result() const { return FResult; }
    QString FResult;
};

class TResponseCheckIsValidNumber : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    bool FResult = false;
    QString FNumber;
};

class TResponseCheckDelivered : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    qint32 FResult = 0;
    QString FNumber;
};

class TResponseCheckIsConnected : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    bool FResult = false;
};

class TOnChangeConnect : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    bool Result() const { return FResult; }
    bool FResult = false;
};

// The AQrCode of the last QR code a decode was tried for; emptied on disconnect.
extern QString LastQrCode;
void ForgetLastQrCode();

class TResultQRCodeClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    const QString& AQrCode() const { return FAQrCode; }
    void SetAQrCode(const QString& v) { FAQrCode = v; }
    const QImage& AQrCodeImage() const { return FAQrCodeImage; }
    const QByteArray& AQrCodeImageStream() const { return FAQrCodeImageStream; }
    bool AQrCodeSucess() const { return FAQrCodeSucess; }
    bool AImageDif() const { return FAImageDif; }
    // A new QR code was decoded.
    bool AQrCodeQuestion() const { return FAQrCodeSucess && FAImageDif; }
    void DecodeQrImage();

    QString FAQrCode;

  protected:
    void BeforeBind() override;

  private:
    bool LoadQrPicture();
    QImage FAQrCodeImage;
    QByteArray FAQrCodeImageStream;
    bool FAQrCodeSucess = false;
    bool FAImageDif = false;
};

enum class TQrCodeRet { TQR_Http, TQR_Img, TQR_Data };
using TQrCodeRets = unsigned;
constexpr TQrCodeRets QrTag(TQrCodeRet r) {
    return 1u << unsigned(r);
}

class TQrCodeClass : public TClassPadrao {
    ZEREZAV_CLASS_INFO
  public:
    TResultQRCodeClass* Result() const { return FResult.get(); }
    TQrCodeRets Tags() const { return FTags; }
    // Tags: empty, or exactly the one tag the text must carry (else SilentAbort).
    static std::unique_ptr<TQrCodeClass> Create(const QString& json, TQrCodeRets tagRequired);
    std::unique_ptr<TResultQRCodeClass> FResult;

  protected:
    void AfterBind() override;

  private:
    TQrCodeRets FTags = 0;
};
