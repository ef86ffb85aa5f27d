import { text } from '../text';

export const projectTexts = {
  'path.title': text('打开项目文件夹', 'Open a project folder'),
  'path.message': text('输入项目文件夹在 Host 所在机器上的完整路径。', 'Type the full path of the project folder on the machine running the Host.'),
  'path.label': text('文件夹路径', 'Folder path'),
  'path.placeholder': text('/home/you/projects/app', '/home/you/projects/app'),
  'path.empty': text('请输入文件夹路径。', 'Enter a folder path.'),
  'path.notAbsolute': text('路径必须是完整路径（以 / 或 ~ 开头）。', 'The path must be absolute (start with / or ~).'),
  'path.open': text('打开', 'Open'),
  'path.cancel': text('取消', 'Cancel'),
  'trust.title': text('信任此项目？', 'Trust this project?'),
  'trust.message': text(
    '在受信任的项目中，代理可以读取和修改文件夹里的文件，并在其中运行命令。只信任你了解其内容的文件夹。',
    'In a trusted project, agents can read and change the files in the folder and run commands in it. Only trust folders whose contents you know.',
  ),
  'trust.trust': text('信任项目', 'Trust project'),
  'trust.notNow': text('暂不信任', 'Not now'),
  'trust.working': text('正在信任…', 'Trusting…'),
  'trust.failed': text('没能信任这个项目：{error}', 'The project could not be trusted: {error}'),
};

export type ProjectTextKey = keyof typeof projectTexts;
