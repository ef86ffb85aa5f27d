// The one door through which generated HTML reaches the page: Markdown output, math and diagram
// SVG all pass here. No script, no event handler attribute, no javascript: URL gets through.
import DOMPurify from 'dompurify';

// Web, mail and the page's own schemes; relative URLs; nothing that names another scheme.
const SAFE_URL = /^(?:(?:https?|mailto|tel|asset|tavro-artifact):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i;

let hooked = false;

function install(): void {
  if (hooked) return;
  hooked = true;
  // Links that leave the page open in a new browsing context with no opener and no referrer.
  DOMPurify.addHook('afterSanitizeAttributes', (node) => {
    if (node.tagName === 'A' && node.getAttribute('target') === '_blank') {
      node.setAttribute('rel', 'noopener noreferrer');
    }
  });
}

export function sanitizeHtml(html: string): string {
  install();
  return DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true, mathMl: true },
    ADD_ATTR: ['target'],
    FORBID_TAGS: ['style', 'form', 'textarea', 'select', 'iframe', 'object', 'embed', 'link', 'meta', 'base'],
    ALLOWED_URI_REGEXP: SAFE_URL,
    ALLOW_DATA_ATTR: true,
  });
}

/** Diagram output: SVG with its labels (mermaid draws them in foreignObject). */
export function sanitizeSvg(svg: string): string {
  install();
  return DOMPurify.sanitize(svg, {
    USE_PROFILES: { svg: true, svgFilters: true, html: true },
    ADD_TAGS: ['foreignObject'],
    ALLOWED_URI_REGEXP: SAFE_URL,
  });
}
