// What opening a local path from the transcript tells: apart from the message texts, because the
// conversation column that opens paths is on the first screen and the messages are not.
import { text } from '../text';

export const pathTexts = {
  'path.revealed': text('已在文件管理器中显示 {name}', 'Showed {name} in the file manager'),
  'path.missing': text('找不到此文件：{path}', 'File not found: {path}'),
  'path.notLocal': text('这个路径不在这台电脑上：{path}', 'This path is not on this computer: {path}'),
  'path.failed': text('无法在文件管理器中显示：{path}', 'Could not show it in the file manager: {path}'),
  'path.notDesktop': text('打开本地文件需要 tavro 桌面应用。', 'Opening local files needs the tavro desktop app.'),
};
