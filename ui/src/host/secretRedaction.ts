// Masks credentials that tool output echoes (environment dumps, config files, HTTP headers, command
// lines) before it is stored or shown. A named secret keeps its name and quotes so the output stays
// readable; only the value becomes "[redacted]". Shared by the page's store and the mock host.

export const REDACTED = '[redacted]';

/** Words that, ending a key name, make its value a secret: GITHUB_TOKEN, db.password, x-api-key, "auth_token". */
const SECRET_WORD =
  '(?:api[_-]?key|apikey|access[_-]?key(?:[_-]?id)?|secret[_-]?key|private[_-]?key|session[_-]?key|token|secret|password|passwd|passphrase|authorization|credentials?)';

/** A key name ending in a secret word, optionally quoted, then ":" or "=", then the value (quoted or bare). */
const NAMED_SECRET = new RegExp(
  `(?<![\\w.-])(["']?)([\\w.-]*?${SECRET_WORD})\\1([ \\t]*[:=][ \\t]*)(?:(bearer|basic|token)[ \\t]+)?(?:"([^"\\n]*)"|'([^'\\n]*)'|([^\\s"'\`,;]+))`,
  'gi',
);

/** A command-line flag that takes a secret as its next argument: --password hunter2, --api-key abc. */
const SECRET_FLAG = /(?<![\w-])(--?(?:[a-z0-9]+-)*(?:token|password|passwd|secret|api-?key))(\s+)(?!-)([^\s"']+)/gi;

/** A bearer credential anywhere: "Bearer eyJhbGciOi…". */
const BEARER = /\b(bearer)(\s+)(?!\[redacted\])([^\s"']+)/gi;

/** User and password in a URL: https://user:pass@host. */
const URL_PASSWORD = /\b([a-z][a-z0-9+.-]*:\/\/[^\s:/@]+:)([^\s@/]+)(@)/gi;

/** Provider keys in their usual forms, recognised without any name before them. */
const PROVIDER_KEYS = [
  /\b(?:sk|gsk|xai|pk|rk)-[A-Za-z0-9_-]{16,}/g,
  /\b(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20,}/g,
  /\bgithub_pat_[A-Za-z0-9_]{20,}/g,
  /\bglpat-[A-Za-z0-9_-]{16,}/g,
  /\bxox[abprs]-[A-Za-z0-9-]{10,}/g,
  /\bAKIA[0-9A-Z]{16}\b/g,
  /\bAIza[0-9A-Za-z_-]{35}/g,
];

function maskNamed(match: string, quote: string, name: string, separator: string, scheme: string | undefined, doubleQuoted?: string, singleQuoted?: string, bare?: string): string {
  const value = doubleQuoted ?? singleQuoted ?? bare ?? '';
  if (value === '' || value === REDACTED) return match;
  const prefix = `${quote}${name}${quote}${separator}${scheme ? `${scheme} ` : ''}`;
  if (doubleQuoted !== undefined) return `${prefix}"${REDACTED}"`;
  if (singleQuoted !== undefined) return `${prefix}'${REDACTED}'`;
  return `${prefix}${REDACTED}`;
}

/** The text with every recognised credential value replaced by "[redacted]". */
export function redactSecrets(text: string): string {
  if (text === '') return text;
  let out = text.replace(NAMED_SECRET, maskNamed);
  out = out.replace(SECRET_FLAG, (_m, flag: string, space: string, value: string) => (value === REDACTED ? _m : `${flag}${space}${REDACTED}`));
  out = out.replace(BEARER, (_m, word: string, space: string) => `${word}${space}${REDACTED}`);
  out = out.replace(URL_PASSWORD, (_m, head: string, _password: string, at: string) => `${head}${REDACTED}${at}`);
  for (const pattern of PROVIDER_KEYS) out = out.replace(pattern, REDACTED);
  return out;
}
