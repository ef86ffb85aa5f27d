import { text } from '../text';

export const fileTreeTexts = {
  refresh: text('刷新文件树', 'Refresh file tree'),
  search: text('搜索文件', 'Search files'),
  filter: text('搜索已加载文件…', 'Filter loaded files…'),
  clear: text('清除搜索', 'Clear search'),
  preview: text('文件预览', 'File preview'),
  closePreview: text('关闭预览', 'Close preview'),
  truncated: text('内容已截断', 'Content truncated'),
  loadingFull: text('正在加载原图…', 'Loading full resolution…'),
  fullUnavailable: text('原图加载失败，当前为预览图', 'Full resolution unavailable; showing a preview'),
  binary: text('二进制文件，无法预览', 'Binary file; no preview'),
  emptyDir: text('空目录', 'Empty directory'),
  noFiles: text('暂无文件', 'No files'),
  noFilesHint: text('生成或打开文件后，可以在这里浏览和预览。', 'Generated or opened files can be browsed and previewed here.'),
  openFolder: text('打开文件夹', 'Open Folder'),
  noProject: text('打开一个项目后，这里会列出它的文件。', 'Open a project to browse its files here.'),
  rail: text('拖动调整文件树宽度，双击恢复默认', 'Drag to resize file tree. Double-click to reset.'),
  loading: text('加载中…', 'Loading…'),
  noMatch: text('已加载的文件中没有匹配项', 'No loaded file matches'),
};

export type FileTreeText = keyof typeof fileTreeTexts;
