; Windows x64 installer for Krel.vst3. Build:
;   makensis -DVERSION=1.0.1 -DBUNDLE=<path of the Krel.vst3 folder> -DLICENSE=<LICENSE text> \
;            -DNOTICE=<third-party notice text> -DOUTFILE=<installer .exe> packaging/windows/Krel.nsi
; The bundle goes where hosts look for it, %CommonProgramFiles%\VST3\Krel.vst3, so there is no
; directory page; the uninstaller and the licence go to %ProgramFiles%\Tessavar\Krel, outside the
; folder hosts scan.

!ifndef VERSION
  !error "VERSION not defined: pass -DVERSION=x.y.z"
!endif
!ifndef BUNDLE
  !error "BUNDLE not defined: pass -DBUNDLE=<path of the Krel.vst3 folder>"
!endif
!ifndef LICENSE
  !error "LICENSE not defined: pass -DLICENSE=<path of the LICENSE text>"
!endif
!ifndef NOTICE
  !error "NOTICE not defined: pass -DNOTICE=<path of the third-party notice>"
!endif
!ifndef OUTFILE
  !error "OUTFILE not defined: pass -DOUTFILE=<path of the installer .exe>"
!endif
!if ! /FileExists "${BUNDLE}/Contents/x86_64-win/Krel.vst3"
  !error "${BUNDLE} holds no Contents/x86_64-win/Krel.vst3: not a built Windows Krel.vst3 bundle"
!endif
!if ! /FileExists "${LICENSE}"
  !error "no licence text at ${LICENSE}"
!endif

; A 64-bit installer: 32-bit Windows refuses to start it at all, and the plug-in is x64 only.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define PRODUCT "Krel"
!define COMPANY "Tessavar"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Krel"
!define BUNDLE_DIR "$COMMONFILES64\VST3\Krel.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${COMPANY}\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; VIProductVersion wants four numbers.
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} installer (VST3, 64-bit)"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "GPL-3.0-or-later"

Function .onInit
  ; The amd64 stub does not start on 32-bit Windows; this covers anything that still gets here.
  ${IfNot} ${RunningX64}
    IfSilent +2
      MessageBox MB_OK|MB_ICONSTOP "Krel needs 64-bit Windows."
    SetErrorLevel 2
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "Krel.vst3" SecMain
  SectionIn RO
  ; An upgrade replaces the bundle outright, so no file of an older version stays inside it.
  RMDir /r "${BUNDLE_DIR}"
  SetOutPath "${BUNDLE_DIR}"
  File /r "${BUNDLE}/*"

  SetOutPath "$INSTDIR"
  File "/oname=LICENSE.txt" "${LICENSE}"
  File "/oname=THIRD-PARTY.txt" "${NOTICE}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINST_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKLM "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINST_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegStr HKLM "${UNINST_KEY}" "InstallLocation" "${BUNDLE_DIR}"
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINST_KEY}" "NoRepair" 1
  ; KB, what Apps & features shows: the bundle plus this folder.
  ${GetSize} "${BUNDLE_DIR}" "/S=0K" $0 $1 $2
  ${GetSize} "$INSTDIR" "/S=0K" $3 $1 $2
  IntOp $0 $0 + $3
  WriteRegDWORD HKLM "${UNINST_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  ; The bundle folder is Krel's own, so it goes whole; the shared VST3 folder stays.
  RMDir /r "${BUNDLE_DIR}"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\${COMPANY}"
  DeleteRegKey HKLM "${UNINST_KEY}"
SectionEnd
