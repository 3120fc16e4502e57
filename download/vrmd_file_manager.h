// The resume file beside a download's temporary file ("<temporary file>.vrmd"). Byte layout:
//   0            "Zarvo_Download_001" (written with a line feed that record 0 later overwrites)
//   18 + 21 i    record of segment i: its count of bytes already written, "%20u\n"
//   18 + 21(k+1) the header block, UTF-8 without terminator:
//                "<headers>" {"@START@" key "{|}" value "@END@"} in key order "</headers>"
// where k = bytes to download / segment size. A record never written holds zero bytes (record 0
// a line feed and zeros) and counts as 0.
#pragma once

#include "download/download_file.h"
#include "download/error_record.h"

#include <cstdint>
#include <map>
#include <string>

using ResumeHeaders = std::map<std::string, std::string>;

class VRMDFileManager {
 public:
  VRMDFileManager() = default;
  ~VRMDFileManager() { close(); }
  VRMDFileManager(const VRMDFileManager&) = delete;
  VRMDFileManager& operator=(const VRMDFileManager&) = delete;

  // Opens the existing file; true when open already.
  bool open(const std::string& path);
  void close();

  // Closes and deletes the file; true when there is none (or no path was ever opened).
  bool deleteFile();

  // Deletes the file and opens it again, empty.
  bool reset();

  // Writes the magic and its line feed at offset 0.
  bool writeVRMDMetaInfoString();

  // True when the file begins with the magic of this version.
  bool isValid();

  bool writeSegmentBytes(std::uint32_t index, std::uint32_t count);

  // The written count of segment `index` of `segmentSize` bytes. A record never written, one that
  // cannot be read in full or parsed, and a count above `segmentSize` give 0, so that segment is
  // downloaded again. False only when the file is not open.
  bool readSegmentBytes(std::uint32_t index, std::uint32_t segmentSize, std::uint32_t& count);

  // The header block for `headers`, in key order.
  static std::string formatHeaders(const ResumeHeaders& headers);

  // Writes the header block behind the records of k + 1 segments.
  bool writeHeaders(const ResumeHeaders& headers, std::uint64_t k);

  // The header block of the file, parsed.
  bool readHeaders(ResumeHeaders& headers);

  // Parses a header block; false when "<headers>" or "</headers>" is missing or out of order.
  static bool parseHeaders(const std::string& text, ResumeHeaders& headers);

  DownloadErrorRecord getError() const { return lastError_; }

 private:
  // The file's last error becomes this manager's.
  bool failWithFileError();

  bool open_ = false;
  DownloadFile file_;
  std::string path_;
  DownloadErrorRecord lastError_;
};
