/* The console's settings-file library (libcfgstore).
 *
 * One current file at a time: INI_Open makes a file current, the reads and writes that follow go to
 * it, INI_Close stores what was written and ends its use. The file is read whole at INI_Open and
 * written whole at INI_Close, through a temporary file in the same folder renamed over the old one,
 * so a reader never sees half a file.
 *
 * File form: "[section]" lines open a section; "key=value" lines inside it hold settings (spaces
 * around the key and the value are ignored); lines beginning with ';' or '#', blank lines and any
 * other line are kept as they are when the file is rewritten. Keys above the first section belong to
 * the section "". A changed key keeps its place; a new key goes at the end of its section; a new
 * section goes at the end of the file.
 *
 * Names: section and key names compare without regard to ASCII case ("Main" and "main" are the same
 * section); the spelling already in the file is kept when a value changes.
 *
 * A missing file reads as empty and INI_Close creates it when something was written. A file that
 * cannot be read, or one larger than INI_MAX_FILE_BYTES, reads as empty and is never rewritten. An
 * existing file that we may not write (or that has no write permission bit at all) is read, writes
 * change only the copy in memory, and INI_Close reports the failure. The rewritten file keeps the
 * old one's permissions; a symbolic link is followed to the file it names. Values are single lines:
 * a CR or LF in a written text is stored as a space; names holding '[', ']', CR, LF (or '=' in a key)
 * are refused.
 *
 * Paths are used as given, as the console's library does: a caller that wants its console paths under
 * the test root maps them first (orvopath.h).
 *
 * All calls are serialised by one lock, so two threads may use the library, though not the same
 * current file at once in any useful way.
 */
#ifndef CFGSTORE_H
#define CFGSTORE_H

#ifdef __cplusplus
extern "C" {
#endif

/* Largest settings file the library reads (bytes). */
#define INI_MAX_FILE_BYTES (1024 * 1024)

/* Makes the file at path current (closing, and so storing, any file still open). Returns 1 when the
 * file was read or does not exist yet, 0 when it cannot be used (null or empty path, unreadable or too
 * large file); after 0 the reads give their defaults and the writes are dropped. */
int INI_Open(const char* path);

/* The value of key in section, or defaultText when there is none (also when no file is open). The
 * pointer stays valid until the next call of the library; copy it at once. */
const char* INI_ReadText(const char* section, const char* key, const char* defaultText);

/* The value as a decimal integer (an optional sign, digits, spaces around), or the words true/yes/on
 * (1) and false/no/off (0) in any case; defaultValue when the key is missing, the value is anything
 * else, or it does not fit an int. */
int INI_ReadInt(const char* section, const char* key, int defaultValue);

/* Set key in section to a decimal integer / to 1 or 0 / to a text, creating section and key when they
 * are absent. Returns 1, or 0 when no usable file is open or an argument is null. The file changes on
 * disk only at INI_Close. */
int INI_WriteInt(const char* section, const char* key, int value);
int INI_WriteBool(const char* section, const char* key, int value);
int INI_WriteText(const char* section, const char* key, const char* value);

/* Stores the current file when something was written, and ends its use. Returns 1 when nothing needed
 * storing or it was stored, 0 when storing failed (the old file is then left as it was) or no file was
 * open. */
int INI_Close(void);

#ifdef __cplusplus
}
#endif

#endif
