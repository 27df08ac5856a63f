// The modules of the built PlayerWeb folder, which the tests check as they
// ship (CHORVALE_PLAYER_WEB names the folder).

import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const folder = process.env.CHORVALE_PLAYER_WEB;
if (!folder) throw new Error('CHORVALE_PLAYER_WEB names no PlayerWeb folder.');

export const pageFolder = folder;

export function pageModule(name) {
  return import(pathToFileURL(join(folder, name)).href);
}
