/*
 * Holds the wizard's texts as literals and looks them up by number. LoadString serves the numbered
 * messages and the entries of kDataFiles, StepLabel gives the labels of page 3 by control number,
 * and WarningText joins four messages into one. The literals last as long as the program, so
 * callers may keep the returned pointers and must not free them.
 */
#include "migrate/strings.h"

namespace kvx {

// A number without a text gives an empty string, never null, so the result can go straight into a
// std::string, as in WarningText.
const char* LoadString(int id) {
  switch (id) {
    case 101: return "&About Norvalle Corvessa 6.0.6 Migrate Utility V1.0.0...";
    case 102: return "Norvalle Corvessa 6.0.6 Migrate Utility V1.0.0";
    case 103:
      return "Please enter the name of the server on which you have installed Norvalle "
             "Corvessa 6.0.6.  This will be the server to which the migrate will be made.";
    case 104:
      return "The server name you specified contains text characters that are not valid for a "
             "NetWare or NT server name.  Please enter the server name ONLY.";
    case 105:
      return "Warning.  For the migrate to function correctly, you MUST verify the following "
             "for both Corvessa and the product you are migrating data FROM:\n\n";
    case 106: return "There must be at least one product selected for migration.";
    case 107:
      return "The Norvalle console is not running on any machine\n\nNetware Servers:\nMake sure "
             "that the following NLMs are not loaded: \nMOXRPT, TORBELLE, PELLORN,\nQMKPROXY, "
             "QUERN, QUANMARK\n\n";
    case 108:
      return "NT Servers:\nMake sure that the following services are not running:\nNorvalle "
             "Alert Manager, Norvalle QUERN,\nNorvalle Torbelle, Norvalle Pellorn,\nNorvalle "
             "Quanmark, Norvalle Quanmark Enterprise Reporting\nNorvalle Inventory Agent\n\n";
    case 109:
      return "Make sure that the following monitors are not running:\nQMKNTUI.EXE (Quanmark), "
             "TRBNTUI.EXE (Torbelle),\nPLNTUI.EXE (Pellorn), RPTNTUI.EXE (Enterprise "
             "Reporting),\nQUERNUI.EXE (Torbelle Database Requester)";
    case 110:
      return "You have not specified a source directory.\n\nThis is the directory where the "
             "data you wish to migrate exists. \n\n It will usually be the NORVALLE\\DATABASE "
             "directory on the server where the Halvard LAN Workstation installation "
             "resides.\n\nSelect this directory by using of the Browse for Database Directory "
             "button.";
    default: break;
  }
  static const char* const kDataFiles[] = {
      "DSVR", "DGRP", "PKG", "PUD", "DLH", "DLE", "QSC", "PDD",    "NUT",  "NUG",  "PTL",
      "DSD",  "UDO",  "PSD", "DUD", "SAP", "PRD", "DREPORT", ".DBF", ".CDX", ".DIC"};
  // The position in the array is the number less 197: 200 gives "PUD" and 217 the last of the 21
  // entries. An entry inserted or moved shifts the numbers after it, and the upper bound must
  // follow the array's length.
  if (id >= 197 && id <= 217) return kDataFiles[id - 197];
  return "";
}

std::string WarningText() {
  // The first three parts end in a blank line of their own, so nothing is put between them. The
  // first is made a std::string because + cannot join two character pointers.
  return std::string(LoadString(105)) + LoadString(107) + LoadString(108) + LoadString(109);
}

const char* StepLabel(int control) {
  switch (control) {
    case 1019: return "Connected to databases";
    case 1020: return "Migrating data common to all products";
    case 1021: return "Migrating Inventory data";
    case 1022: return "Migrating Software Distribution data";
    case 1023: return "Migrating Software Metering Data";
    case 1024: return "Disconnected from databases";
    default: return "";
  }
}

}  // namespace kvx
