// Imported first by the entry, so the "script" mark is taken before the rest of the page's code is evaluated.
import { markStartup } from './startup';

markStartup('script');
