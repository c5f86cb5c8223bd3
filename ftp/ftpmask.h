// The switches of an FTP report's stored summaries (part of the report's
// settings, kept there and in "regen.lck" as a text of one digit per
// switch, consulted when the database clears or rebuilds summaries), and
// the switches that tell the resolve operations which ids to turn into text.
#pragma once

class FTPReportMask {
 public:
  // In the order of the stored text.
  int Host;
  int User;
  int Domain;
  int File;
  int Date;
  int DOW;
  int Time;
  int Session;  // no stored summary
  int Directory;
  int FileDelivery;
  int ServerPerformance;
  int Traffic;  // no stored summary

  FTPReportMask();
  void AllOff();
  void AllOn();
  // All off, then each switch on whose character of the text is '1'.
  void Load(const char* text);
  // The switches as decimal numbers, nothing between them (12 digits when
  // every switch is 0 or 1; text holds 13+ characters for such a mask);
  // returns the number of characters written.
  int Save(char* text) const;
};

class FTPIDMask {
 public:
  int Host;       // session HostID
  int User;       // session UserID
  int File;       // download FileID
  int Domain;     // session DomainID
  int Directory;  // download DirectoryID

  FTPIDMask();
  void AllOff();
  void AllOn();
};
