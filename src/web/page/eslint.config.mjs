// The lint of the web page's scripts (scripts/test-all.sh runs it; any
// finding fails the run). Beyond ESLint's recommended rules: no shadowing,
// of the browser's own globals either (a local `history` hid
// window.history), no use before the declaration, const where nothing
// reassigns, === only, and none of the ways text becomes HTML or code.
import js from '@eslint/js';
import globals from 'globals';

// The page's text reaches the document through textContent alone.
const htmlSinks = ['innerHTML', 'outerHTML', 'insertAdjacentHTML', 'setHTMLUnsafe',
  'createContextualFragment'].map((property) => ({
  property, message: 'text is set through textContent, never as HTML',
}));

export default [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  {
    files: ['**/*.js', '**/*.mjs'],
    // ES2022: what Debian's Node.js (18) and Chromium both run.
    languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'no-shadow': ['error', { builtinGlobals: true, hoist: 'all' }],
      'no-use-before-define': ['error', { functions: false }],
      'no-unused-vars': ['error', { caughtErrors: 'all' }],
      'prefer-const': 'error',
      'no-var': 'error',
      eqeqeq: ['error', 'always'],
      'no-eval': 'error',
      'no-implied-eval': 'error',
      'no-new-func': 'error',
      'no-restricted-properties': ['error', ...htmlSinks,
        { object: 'document', property: 'write' }, { object: 'document', property: 'writeln' }],
    },
  },
  // The page draws with the browser's globals. page.mjs gets none but the
  // language's own: a helper that reaches for the document, the window or
  // the storage is no longer pure, and the lint says so (no-undef).
  { files: ['app.js'], languageOptions: { globals: globals.browser } },
  // The checks run on Node.js.
  { files: ['page_test.mjs', 'eslint.config.mjs'], languageOptions: { globals: globals.node } },
];
