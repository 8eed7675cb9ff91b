// The program's version, read from the configuration the host is built with, so the page and the
// host always report the same one.
import { version } from '../../../config/app.json';

export const appVersion: string = version;
