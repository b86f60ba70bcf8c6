#include "biff/xls_stream.h"


TExcelVersion TXLSStream::OpenStorageRead(std::span<const uint8_t> file) {
  CloseStorage();
  if (TCompoundFile::IsCompoundFile(file)) {
    cfb_ = std::make_unique<TCompoundFile>(file);
    // Workbook is tried first, so a file holding both streams reads as BIFF8.
    TExcelVersion v = xvExcel97;
    auto entry = cfb_->FindStream(u"Workbook");
    if (!entry) {
      entry = cfb_->FindStream(u"Book");
      v = xvExcel50;
    }
    if (!entry) {
      // An encrypted Excel 2007 workbook is a compound file holding the
      // encrypted ZIP package; tell the user so rather than "not a workbook".
      // (The workbook component decrypts those before they get here.)
      if (cfb_->FindStream(u"EncryptedPackage"))
        throw EXLSError("File is encrypted with Excel 2007 encryption, which is not supported");
      throw EXLSError("The file is not an Excel workbook");
    }
    stream_ = cfb_->ReadStream(*entry);
    data_ = stream_.bytes();
    version_ = v;
    return v;
  }
  data_ = file;
  version_ = xvNone;
  if (file.size() >= 4 && file[0] == 0x09) {
    switch (file[1]) {
      case 0x00: version_ = xvExcel21; break;
      case 0x02: version_ = xvExcel30; break;
      case 0x04: version_ = xvExcel40; break;
      default: break;
    }
  }
  return version_;
}

void TXLSStream::OpenRecordStream(std::span<const uint8_t> stream, TExcelVersion version) {
  CloseStorage();
  data_ = stream;
  version_ = version;
}

void TXLSStream::CloseStorage() {
  cfb_.reset();
  stream_ = TCompoundStream();
  decrypted_.clear();
  decrypted_.shrink_to_fit();
  data_ = {};
  pos_ = 0;
  version_ = xvNone;
  encrypted_ = false;
}

void TXLSStream::SetReadDecrypt(const TRecordDecryptor& decryptor) {
  if (encrypted_) return;  // a second FILEPASS: the bodies are already clear
  std::vector<uint8_t> copy(data_.begin(), data_.end());
  decryptor.DecryptRecords(copy, pos_);
  decrypted_ = std::move(copy);
  data_ = decrypted_;
  encrypted_ = true;
}
