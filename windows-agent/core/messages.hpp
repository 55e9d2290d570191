#pragma once
// Every fixed text that a user or the extension sees, spelled once, and the one way their
// blanks are filled. The only exception is the installer window's own labels, which stand
// in its layout table (app/installer.cpp) beside their positions, as in a dialog template.

#include <initializer_list>
#include <string>
#include <string_view>

namespace kelvora::messages {

// Configuration
inline constexpr std::string_view invalidConfig =
    "Trình duyệt, hồ sơ hoặc ID tiện ích chưa hợp lệ.";
inline constexpr std::string_view invalidTimes = "Cần hai mốc giờ khác nhau, đúng HH:mm:ss.";

// Wake launch
inline constexpr std::string_view browserNotFound =
    "Không tìm thấy trình duyệt đã chọn. Mở lại bộ cài để chọn trình duyệt.";
inline constexpr std::string_view notConnected = "Chưa có kết nối với tiện ích.";
inline constexpr std::string_view browserNotStarted = "Chưa mở được trình duyệt.";

// Wake task and extension messaging
inline constexpr std::string_view taskDescription =
    "Kelvora tự mở trình duyệt thu nhỏ để đồng bộ theo lịch.";
inline constexpr std::string_view userUnknown = "Không xác định được người dùng Windows.";
inline constexpr std::string_view userInvalid = "Người dùng Windows không hợp lệ.";
inline constexpr std::string_view messageTooLarge = "Thông điệp quá lớn.";
inline constexpr std::string_view messageCutShort = "Thông điệp bị cắt ngang.";
inline constexpr std::string_view messageUnreadable = "Không đọc được thông điệp.";

// Host answers
inline constexpr std::string_view notInstalled =
    "Bộ chạy Windows chưa được cài cho ID tiện ích này.";
inline constexpr std::string_view invalidMessage = "Thông điệp không hợp lệ.";
inline constexpr std::string_view unsupportedAction = "Thao tác không được hỗ trợ.";

// Installer window
inline constexpr std::string_view noProfile =
    "Chưa tìm thấy hồ sơ Chrome/Edge. Hãy mở trình duyệt đã cài Kelvora rồi mở lại bộ cài.";
inline constexpr std::string_view installed =
    "Đã cài kết nối Windows. Mở tiện ích → Tự động quét nền, chọn “Chạy cả khi đã đóng trình "
    "duyệt” rồi bấm Lưu lịch.";
inline constexpr std::string_view removed = "Đã gỡ lịch Windows và kết nối bộ chạy nền. Dữ liệu "
                                            "đơn hàng trong tiện ích vẫn được giữ.";
// After the installed text, when a browser's enterprise policy makes it ignore the
// registration (core/host_policy.hpp): the policies by their registry names, the
// browsers; then, once, the host that an administrator must allow.
inline constexpr std::string_view hostIgnored = "Lưu ý: chính sách {} khiến {} bỏ qua kết nối này.";
inline constexpr std::string_view askAdministrator = "Cần quản trị viên cho phép {}.";
inline constexpr std::string_view listAnd = " và ";
// The installer found no program but one moved aside by an install that was ended before it
// could move the new one in, and has put that one back under its name.
inline constexpr std::string_view programPutBack =
    "Đã khôi phục chương trình Kelvora-Windows.exe từ bản dự phòng, vì lần cài trước bị ngắt "
    "giữa chừng.";

// Profile discovery: the installer's list lines. The separator is a space, U+00B7 MIDDLE
// DOT and a space; a profile without the extension asks for the id by hand.
inline constexpr std::string_view labelSeparator = " · ";
inline constexpr std::string_view enterExtensionId = " · nhập ID tiện ích";
static_assert(labelSeparator.size() == 4);

// A failed run of a Windows tool: its step and its code.
inline constexpr std::string_view commandFailed =
    "Windows chưa thực hiện được thao tác {} (mã {}).";
// A schedule change that failed and whose configuration could not be put back either: the
// failure's error, then the save's. config.json keeps the record of the failed change.
inline constexpr std::string_view previousNotRestored = "{} Không khôi phục được cấu hình cũ: {}";
// A turn-on whose new record could not be saved, and whose wake task, already registered
// for it, could not be put back as the saved record has it: the save's error, then the
// put-back's. The task keeps the new times, or stays while the record is off.
inline constexpr std::string_view taskNotRestored =
    "{} Không khôi phục được tác vụ đánh thức cũ: {}";
// An install whose new program could not take the old one's place, and whose old program,
// moved aside for it, could not be put back under its name either: the placing's error,
// then the put-back's. Kelvora-Windows.exe is missing until the next install.
inline constexpr std::string_view programNotRestored =
    "{} Không khôi phục được chương trình cũ: {}";

// A failed Windows call: what could not be done, the system's own reason and its code. A
// path it concerns is named after what, in quotation marks.
inline constexpr std::string_view systemFailure = "{}: {} (mã {}).";
inline constexpr std::string_view concerning = "{} “{}”";
inline constexpr std::string_view unknownReason = "lỗi hệ thống";
// What could not be done, by the platform layer.
inline constexpr std::string_view cannotReadFile = "Không đọc được tệp";
inline constexpr std::string_view cannotWriteFile = "Không ghi được tệp";
inline constexpr std::string_view cannotReplaceFile = "Không thay được tệp";
inline constexpr std::string_view cannotDeleteFile = "Không xóa được tệp";
inline constexpr std::string_view notFound = "Không tìm thấy";
inline constexpr std::string_view cannotCreateFolder = "Không tạo được thư mục";
inline constexpr std::string_view cannotCreateTemporaryFile = "Không tạo được tệp tạm";
inline constexpr std::string_view cannotReadFolder = "Không đọc được thư mục";
inline constexpr std::string_view cannotFindProgramPath =
    "Không lấy được đường dẫn của chương trình";
inline constexpr std::string_view cannotOpen = "Không mở được";
inline constexpr std::string_view cannotRun = "Không chạy được";
inline constexpr std::string_view cannotCreatePipe = "Không tạo được ống dẫn";
inline constexpr std::string_view cannotWaitFor = "Không chờ được";
inline constexpr std::string_view cannotReadInput = "Không đọc được đầu vào chuẩn";
inline constexpr std::string_view noOutput = "Không có đầu ra chuẩn";
inline constexpr std::string_view cannotWriteOutput = "Không ghi được đầu ra chuẩn";
inline constexpr std::string_view cannotLoadAdvapi = "Không tải được advapi32.dll";
inline constexpr std::string_view cannotOpenToken = "Không mở được token của tiến trình";
inline constexpr std::string_view cannotReadAccount = "Không đọc được tài khoản của tiến trình";
inline constexpr std::string_view cannotReadSid = "Không đọc được SID của tài khoản";
inline constexpr std::string_view noRandomBytes = "Không lấy được số ngẫu nhiên của hệ thống.";
// A whole-file read of a file over the cap (platform/files.hpp): the file, by its path.
inline constexpr std::string_view fileTooLarge =
    "Không đọc được tệp “{}”: tệp lớn hơn giới hạn 256 MiB.";

// The JSON reader. Its texts can end up in a file the user reads, so each says what is
// wrong and where; bytes are counted from 1.
inline constexpr std::string_view jsonEmpty = "JSON không hợp lệ: tài liệu rỗng.";
inline constexpr std::string_view jsonByteOrderMark =
    "JSON không hợp lệ: tài liệu bắt đầu bằng dấu BOM; cần UTF-8 không có BOM.";
inline constexpr std::string_view jsonUnexpectedEnd =
    "JSON không hợp lệ: dữ liệu kết thúc giữa chừng.";
inline constexpr std::string_view jsonUnexpectedByte =
    "JSON không hợp lệ: ký tự không mong đợi ở byte {}.";
inline constexpr std::string_view jsonAfterValue =
    "JSON không hợp lệ: còn dữ liệu thừa sau giá trị, ở byte {}.";
inline constexpr std::string_view jsonControlCharacter =
    "JSON không hợp lệ: ký tự điều khiển trong chuỗi ở byte {}.";
inline constexpr std::string_view jsonBadEscape = "JSON không hợp lệ: chuỗi thoát sai ở byte {}.";
inline constexpr std::string_view jsonBadNumber = "JSON không hợp lệ: số sai dạng ở byte {}.";
inline constexpr std::string_view jsonTooDeep = "JSON: lồng quá {} cấp ở byte {}.";
inline constexpr std::string_view jsonWrongKind = "JSON: giá trị của “{}” sai kiểu, cần {}.";
inline constexpr std::string_view jsonWrongKindDocument = "JSON: tài liệu sai kiểu, cần {}.";
inline constexpr std::string_view jsonNeedString = "một chuỗi";
inline constexpr std::string_view jsonNeedBoolean = "true hoặc false";
inline constexpr std::string_view jsonNeedArray = "một mảng";
inline constexpr std::string_view jsonNeedObject = "một đối tượng";

// The text with each "{}" replaced by the next value, in order; the values themselves are
// taken as they are, whatever they hold.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> values);

} // namespace kelvora::messages
