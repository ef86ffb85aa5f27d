// The folder picker's texts, apart from the project dialogs' table: the picker opens from the first
// screen, the dialogs load when first asked for.
import { text } from '../text';

export const pickerTexts = {
  'picker.title': text('打开项目文件夹', 'Open a project folder'),
  'picker.failed': text('文件夹对话框没有打开：{error}', 'The folder dialog did not open: {error}'),
};
